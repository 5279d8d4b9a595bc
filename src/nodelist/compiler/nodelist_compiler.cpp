#include "nodelist/nodelist_compiler.h"

#include <map>
#include <tuple>

#include "nodelist/v7_format.h"

namespace nlc {
namespace {

constexpr std::string_view kUnpublished = "-Unpublished-";
constexpr std::string_view kRedirectPrefix = "-R-";
// Phone and name lengths beyond what a NodeRecord shows are only cut when
// the record would not fit the look-up's read.
constexpr size_t kShownTextLength = 38;
// A look-up key has at most 99 characters, so longer sysop keys could never
// be told apart by it.
constexpr size_t kMaxSysopKeyLength = 99;

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (v7::FoldKeyChar(a[i]) != v7::FoldKeyChar(b[i])) return false;
  return true;
}

bool HasFlag(const TextEntry& e, std::string_view flag) {
  for (const std::string& f : e.flags)
    if (SameText(f, flag)) return true;
  return false;
}

bool Callable(const TextEntry& e) {
  return e.kind != EntryKind::Pvt && e.kind != EntryKind::Hold && e.kind != EntryKind::Down &&
         !SameText(e.phone, kUnpublished);
}

bool IsCoordinator(EntryKind k) {
  return k == EntryKind::Zone || k == EntryKind::Region || k == EntryKind::Host || k == EntryKind::Hub;
}

uint16_t RoleFlags(EntryKind k) {
  switch (k) {
    case EntryKind::Zone:
      return v7::kFlagZone;
    case EntryKind::Region:
      return v7::kFlagRegion;
    case EntryKind::Host:
      return v7::kFlagHost;
    case EntryKind::Hub:
      return v7::kFlagHub;
    default:
      return 0;
  }
}

uint8_t ModemType(const TextEntry& e, const std::vector<TypeDef>& types) {
  for (const TypeDef& t : types)
    if (HasFlag(e, t.flag)) return t.modemType;
  return 0;
}

std::string Base40Text(std::string_view prefix, std::string_view text) {
  std::string out;
  for (char c : prefix) out.push_back(v7::Base40Character(c));
  for (char c : text) out.push_back(v7::Base40Character(c));
  return out;
}

using AddressOrder = std::tuple<int16_t, int16_t, int16_t, int16_t>;
AddressOrder KeyOf(FidoAddress a) { return {a.zone, a.net, a.node, a.point}; }

// Keeps the variable part within what the look-up reads.
void FitRecord(CompiledRecord* r) {
  auto variable = [&] {
    size_t text = r->systemName.size() + r->sysopName.size() + r->city.size();
    return r->phone.size() + (text + 2) / 3 * 2;
  };
  if (variable() <= v7::kMaxVariablePart) return;
  for (std::string* s : {&r->systemName, &r->sysopName, &r->city})
    if (s->size() > kShownTextLength) s->resize(kShownTextLength);
  if (variable() > v7::kMaxVariablePart) r->phone.resize(r->phone.size() - (variable() - v7::kMaxVariablePart));
}

}  // namespace

std::vector<TypeDef> DefaultTypeTable() {
  return {{"X75", 1},  {"ISDNC", 1}, {"V120", 2}, {"V120H", 2}, {"V120L", 3}, {"V34", 4},
          {"VFC", 5},  {"V32T", 6},  {"H16", 7},  {"V32B", 8},  {"ZYX", 8},   {"Z19", 8},
          {"Z16", 8},  {"H14", 9},   {"V32", 10}, {"HST", 11}};
}

namespace {

// One "FLAG TYPE" row; false when it is not one.
bool ReadTypeRow(std::string_view row, TypeDef* def) {
  std::vector<std::string_view> words;
  for (size_t i = 0; i < row.size();) {
    while (i < row.size() && (row[i] == ' ' || row[i] == '\t' || row[i] == '\r')) ++i;
    size_t start = i;
    while (i < row.size() && row[i] != ' ' && row[i] != '\t' && row[i] != '\r') ++i;
    if (i > start) words.push_back(row.substr(start, i - start));
  }
  if (words.size() != 2 || words[1].size() > 3) return false;
  unsigned type = 0;
  for (char c : words[1]) {
    if (c < '0' || c > '9') return false;
    type = type * 10 + static_cast<unsigned>(c - '0');
  }
  if (type > 255) return false;
  *def = {std::string(words[0]), static_cast<uint8_t>(type)};
  return true;
}

}  // namespace

std::vector<TypeDef> ReadTypeTable(std::string_view text, std::vector<Problem>* problems) {
  std::vector<TypeDef> table;
  int number = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++number;
    line = line.substr(0, line.find(';'));
    for (size_t pos = 0; pos <= line.size();) {
      size_t comma = line.find(',', pos);
      if (comma == std::string_view::npos) comma = line.size();
      std::string_view row = line.substr(pos, comma - pos);
      TypeDef def;
      if (ReadTypeRow(row, &def))
        table.push_back(std::move(def));
      else if (row.find_first_not_of(" \t\r") != std::string_view::npos)
        problems->push_back({number, "expected FLAG TYPE (a number up to 255)"});
      pos = comma + 1;
    }
  }
  return table;
}

std::string SysopKey(std::string_view name) {
  size_t blank = name.rfind(' ');
  if (blank == std::string_view::npos) return std::string(name);
  std::string key(name.substr(blank + 1));
  key += ", ";
  key += name.substr(0, blank);
  return key;
}

std::string DialablePhone(std::string_view phone) {
  constexpr std::string_view kInternet = "000-";
  if (phone.substr(0, kInternet.size()) != kInternet) return std::string(phone);
  std::string host(phone.substr(kInternet.size()));
  for (char& c : host)
    if (c == '-') c = '.';
  return host;
}

std::vector<CompiledRecord> CompileEntries(const std::vector<TextEntry>& nodes, const std::vector<TextEntry>& points,
                                           const std::vector<TypeDef>& types, CompileCounts* counts) {
  // The first entry of each address is the one a redirection goes to.
  std::map<AddressOrder, const TextEntry*> byAddress;
  for (const TextEntry& e : nodes) byAddress.emplace(KeyOf(e.address), &e);

  std::vector<CompiledRecord> records;
  records.reserve(nodes.size() + points.size());
  auto compile = [&](const TextEntry& e) {
    if (e.kind == EntryKind::Down) {
      ++counts->down;
      return;
    }
    const bool isPoint = e.address.point != 0;
    const TextEntry* dial = &e;
    std::string_view prefix;
    if (!Callable(e) && !IsCoordinator(e.kind)) {
      FidoAddress up = e.address;
      up.point = 0;
      if (!isPoint) up.node = e.hub >= 0 ? e.hub : 0;
      auto it = byAddress.find(KeyOf(up));
      if (it != byAddress.end() && Callable(*it->second)) {
        dial = it->second;
        prefix = kRedirectPrefix;
        ++counts->redirected;
      }
    }
    const bool callable = Callable(*dial);
    if (!callable) ++counts->undialable;

    CompiledRecord r;
    r.address = e.address;
    r.hubNode = isPoint ? e.address.point : static_cast<int16_t>(e.hub >= 0 ? e.hub : 0);
    r.callCost = callable ? 0 : v7::kCostUndialable;
    r.nodeFlags = static_cast<uint16_t>(RoleFlags(e.kind) | (isPoint ? v7::kFlagPoint : 0) |
                                        (callable && HasFlag(*dial, "CM") ? v7::kFlagCm : 0));
    r.modemType = callable ? ModemType(*dial, types) : 0;
    r.baudCode = static_cast<uint8_t>(dial->baud / 300 > 255 ? 255 : dial->baud / 300);
    r.phone = callable ? DialablePhone(dial->phone) : std::string();
    r.systemName = Base40Text(prefix, e.systemName);
    r.sysopName = Base40Text({}, e.sysopName);
    r.city = Base40Text({}, e.city);
    r.sysopKey = SysopKey(e.sysopName).substr(0, kMaxSysopKeyLength);
    FitRecord(&r);
    records.push_back(std::move(r));
  };
  for (const TextEntry& e : nodes) compile(e);
  for (const TextEntry& e : points) compile(e);
  return records;
}

}  // namespace nlc
