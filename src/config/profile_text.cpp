/*
 * Turns a whole ConfigStore into sectioned "field = value" text and reads such text back. Both
 * directions use the table from ProfileSections(), whose entries reach the records through view
 * and edit, while FieldValues and ParseFieldValue handle the text of single values. The
 * [PresParams] chain stands outside that table: it is written and gathered here as hex lines.
 * Parsing clears the store first and fills it in place, so after a failure the store holds
 * whatever was read before the bad line, and the error names that line.
 */
#include "config/profile_text.h"

#include <algorithm>
#include <set>

#include "config/profile.h"
#include "config/profile_container.h"
#include "profile_fields.h"

using namespace profile_text;

namespace {

constexpr const char* kPresParamsSection = "PresParams";
constexpr const char* kChainField = "chain";
// This makes 64 hex digits a line, for reading only: the parser joins the lines again, so a break
// may fall anywhere in the chain.
constexpr size_t kChainBytesPerLine = 32;

bool Fail(std::string* message, std::string text) {
  *message = std::move(text);
  return false;
}

void AppendLine(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += value.empty() ? " =\n" : " = " + value + "\n";
}

// The returned address also serves as the section's identity in sectionsSeen, so ProfileSections()
// must give the same lasting table on every call.
const Section* SectionNamed(std::string_view name) {
  for (const Section& s : ProfileSections())
    if (name == s.name) return &s;
  return nullptr;
}

// Where the lines of the current section go.
struct Target {
  const Section* section = nullptr;  // null for [PresParams]
  size_t index = 0;                  // table entry, from 0
  int line = 0;                      // of the section header
  std::set<const Field*> scalarsSeen;
  std::vector<size_t> elements;      // lines seen per list field
};

// The caller has checked both brackets, so there are two characters to strip. A table header
// "[Name 3]" gives index 2. The name is set before any check can fail, so that the caller can
// report it.
bool ParseSectionHeader(std::string_view header, const Section** section, size_t* index, bool* presParams,
                        std::string* name, std::string* message) {
  std::string_view inner = Trim(header.substr(1, header.size() - 2));
  size_t blank = inner.find_first_of(" \t");
  *name = std::string(inner.substr(0, blank));
  std::string_view number = blank == std::string_view::npos ? std::string_view() : Trim(inner.substr(blank));
  *presParams = *name == kPresParamsSection && number.empty();
  if (*presParams) return true;
  const Section* s = SectionNamed(*name);
  if (!s) return Fail(message, "unknown section [" + std::string(inner) + "]");
  long long n = 1;
  if (!s->table && !number.empty()) return Fail(message, "[" + *name + "] is one record and takes no number");
  // A table section without a number fails here too, since ParseInteger refuses empty text.
  if (s->table && !ParseInteger(number, 1, (long long)s->maxEntries, &n))
    return Fail(message, "[" + *name + " N] needs an entry number from 1 to " + std::to_string(s->maxEntries));
  *section = s;
  *index = size_t(n - 1);
  return true;
}

}  // namespace

std::string FormatProfileText(const ConfigStore& store) {
  std::string out;
  for (const Section& s : ProfileSections()) {
    for (size_t i = 0; i < s.count(store); ++i) {
      if (!out.empty()) out += "\n";
      out += "[" + std::string(s.name) + (s.table ? " " + std::to_string(i + 1) : "") + "]\n";
      const uint8_t* record = s.view(store, i);
      for (const Field& f : s.fields)
        for (const std::string& value : FieldValues(f, record)) AppendLine(out, f.name, value);
    }
  }
  if (store.mail.savePresParams != 0) {
    out += "\n[PresParams]\n";
    std::vector<uint8_t> chain = StoredPresParams(store.presParams);
    // A chain of 70 bytes gives lines of 32, 32 and 6 bytes.
    for (size_t at = 0; at < chain.size(); at += kChainBytesPerLine)
      AppendLine(out, kChainField, Hex(chain.data() + at, std::min(kChainBytesPerLine, chain.size() - at)));
  }
  return out;
}

bool ParseProfileText(std::string_view text, ConfigStore* store, ProfileTextError* error) {
  store->Clear();
  std::set<std::pair<const Section*, size_t>> sectionsSeen;
  Target target;
  bool inPresParams = false;
  int presParamsLine = 0;
  std::vector<uint8_t> chain;
  auto fail = [error](int line, std::string field, std::string message) {
    *error = ProfileTextError{line, std::move(field), std::move(message)};
    return false;
  };

  // Editors on some systems start a text with a byte order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int lineNumber = 0;
  while (!text.empty()) {
    // The last line may lack its newline: end is then npos, the line takes the rest and text
    // becomes empty, which ends the loop.
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;

    std::string message;
    if (line.front() == '[') {
      if (line.back() != ']') return fail(lineNumber, std::string(line), "a section header ends with \"]\"");
      const Section* section = nullptr;
      size_t index = 0;
      bool presParams = false;
      std::string name;
      if (!ParseSectionHeader(line, &section, &index, &presParams, &name, &message))
        return fail(lineNumber, name, message);
      // For [PresParams] the line number of its header, 0 until seen, serves as the mark; other
      // headers count as repeated only when section and number both match.
      if (presParams ? presParamsLine != 0 : !sectionsSeen.insert({section, index}).second)
        return fail(lineNumber, name, "section " + std::string(line) + " appears twice");
      inPresParams = presParams;
      if (presParams) presParamsLine = lineNumber;
      target = Target{section, index, lineNumber, {}, {}};
      if (section) {
        // The list counters are indexed like section->fields and start again at each header.
        target.elements.assign(section->fields.size(), 0);
        section->edit(*store, index);  // a section without lines is a zero entry
      }
      continue;
    }

    // Only the first "=" splits the line, so a value may hold more of them.
    size_t equals = line.find('=');
    std::string name(Trim(line.substr(0, equals)));
    if (equals == std::string_view::npos) return fail(lineNumber, name, "a line is \"field = value\"");
    std::string_view value = Trim(line.substr(equals + 1));
    if (inPresParams) {
      std::vector<uint8_t> bytes;
      if (name != kChainField) return fail(lineNumber, name, "unknown field in [PresParams] (it has \"chain\")");
      if (!ParseHex(value, &bytes)) return fail(lineNumber, name, "the chain is given as hex bytes");
      if (chain.size() + bytes.size() > kMaxProfileValueSize)
        return fail(lineNumber, name, "the chain is longer than a profile value can be");
      chain.insert(chain.end(), bytes.begin(), bytes.end());
      continue;
    }
    if (!target.section) return fail(lineNumber, name, "a field before the first section");
    const Field* field = nullptr;
    size_t fieldIndex = 0;
    for (; fieldIndex < target.section->fields.size(); ++fieldIndex)
      if (name == target.section->fields[fieldIndex].name) {
        field = &target.section->fields[fieldIndex];
        break;
      }
    if (!field) return fail(lineNumber, name, "unknown field in [" + std::string(target.section->name) + "]");
    size_t element = 0;
    if (IsList(field->kind)) {
      // The nth line of a list field fills slot n - 1; ParseFieldValue refuses a line past the
      // last slot.
      element = target.elements[fieldIndex]++;
    } else if (!target.scalarsSeen.insert(field).second) {
      return fail(lineNumber, name, "given twice in this section");
    }
    if (!ParseFieldValue(*field, value, target.section->edit(*store, target.index), element, &message))
      return fail(lineNumber, name, message);
  }

  // These checks wait for the end of the text because [Mail] may follow [PresParams].
  if (presParamsLine != 0) {
    if (store->mail.savePresParams == 0)
      return fail(presParamsLine, kPresParamsSection, "is stored only when savePresParams in [Mail] is not 0");
    if (chain.empty() || StoredPresParams(chain) != chain)
      return fail(presParamsLine, kPresParamsSection,
                  "the chain must be whole records (each starting with its length) and end in 0000");
    store->presParams = chain;
  }
  return true;
}

// Counts the values FieldValues gives for the first field of [Others], so the order of fields in
// that section matters. In a list, zero slots at the end are left out, but one before a used slot
// is counted.
int CountPasswords(const ConfigStore& store) {
  const Section* others = SectionNamed("Others");
  return int(FieldValues(others->fields[0], others->view(store, 0)).size());
}

