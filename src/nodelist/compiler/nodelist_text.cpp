/*
 * Parses nodelists and point lists line by line into one common entry type. ForEachLine cuts the
 * text into numbered lines and hands them to the callback of ReadNodelist or ReadPointList.
 * ReadEntryLine checks and fills the shared fields, and the callback adds the address from what
 * earlier lines have set: zone, net and hub, or the boss. The lines therefore have to be taken in
 * order. Entries hold copies of their texts, so they do not depend on the input afterwards.
 */
#include "nodelist/nodelist_text.h"

#include <cstdio>

#include "fido/address.h"

namespace nlc {
namespace {

constexpr size_t kFixedFields = 7;  // keyword, number, system, city, sysop, phone, baud

struct KeywordKind {
  const char* keyword;
  EntryKind kind;
};

constexpr KeywordKind kNodelistKeywords[] = {
    {"", EntryKind::kNode},          {"Zone", EntryKind::kZone}, {"Region", EntryKind::kRegion},
    {"Host", EntryKind::kHost},      {"Hub", EntryKind::kHub},   {"Pvt", EntryKind::kPvt},
    {"Hold", EntryKind::kHold},      {"Down", EntryKind::kDown},
};
// Pvt, Hold and Down points keep that kind, so a point is known by the point number in its
// address, not by kPoint.
constexpr KeywordKind kPointKeywords[] = {
    {"", EntryKind::kPoint},   {"Point", EntryKind::kPoint}, {"Pvt", EntryKind::kPvt},
    {"Hold", EntryKind::kHold}, {"Down", EntryKind::kDown},
};

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? a[i] - 'a' + 'A' : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? b[i] - 'a' + 'A' : b[i];
    if (x != y) return false;
  }
  return true;
}

template <size_t N>
bool FindKind(const KeywordKind (&table)[N], std::string_view word, EntryKind* kind) {
  for (const KeywordKind& k : table)
    if (SameWord(word, k.keyword)) {
      *kind = k.kind;
      return true;
    }
  return false;
}

// A decimal number without sign within [0, max].
bool ReadUnsigned(std::string_view s, uint32_t max, uint32_t* value) {
  // Ten digits fit easily in 64 bits, so the range check after the loop sees the true number.
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Gives one field more than there are commas, so the first field exists even for an empty line.
// The fields are views into the line and must not outlive its text.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

std::string Blanked(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '_') c = ' ';
  return out;
}

// Limits a quoted field to 40 characters and replaces control characters, so that a broken line
// still gives a readable message.
std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 40)) out.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  return out;
}

// Calls fn(lineNumber, line) for every line that is not empty or a comment.
template <typename Fn>
void ForEachLine(std::string_view text, Fn fn) {
  size_t end = text.find('\x1a');
  if (end != std::string_view::npos) text = text.substr(0, end);
  int number = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Counted before empty lines and comments are skipped, so the numbers in problems match the
    // lines of the input.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    fn(number, line);
  }
}

// The part every line kind shares: keyword, number and the texts.
template <size_t N>
bool ReadEntryLine(int number, std::string_view line, const KeywordKind (&keywords)[N], TextEntry* e,
                   uint32_t* entryNumber, std::vector<Problem>* problems) {
  std::vector<std::string_view> f = SplitFields(line);
  // The checks stop at the first failure, so a line yields at most one problem. The entry may be
  // partly filled by then, and the callers drop it.
  if (!FindKind(keywords, f[0], &e->kind)) {
    problems->push_back({number, "unknown keyword \"" + Printable(f[0]) + "\""});
    return false;
  }
  if (f.size() < kFixedFields) {
    problems->push_back({number, "too few fields"});
    return false;
  }
  // The limit of 32767 lets the callers narrow the number to int16_t without loss.
  if (!ReadUnsigned(f[1], 32767, entryNumber)) {
    problems->push_back({number, "bad number \"" + Printable(f[1]) + "\""});
    return false;
  }
  if (!ReadUnsigned(f[6], UINT32_MAX, &e->baud)) {
    problems->push_back({number, "bad baud rate \"" + Printable(f[6]) + "\""});
    return false;
  }
  e->systemName = Blanked(f[2]);
  e->city = Blanked(f[3]);
  e->sysopName = Blanked(f[4]);
  e->phone = std::string(f[5]);
  e->flags.assign(f.begin() + kFixedFields, f.end());
  e->line = number;
  return true;
}

}  // namespace

void ReadNodelist(std::string_view text, int zone, std::vector<TextEntry>* entries, std::vector<Problem>* problems) {
  // Starts as the net with the zone's own number, as if a Zone line had been read.
  int16_t net = static_cast<int16_t>(zone);
  int16_t hub = -1;
  ForEachLine(text, [&](int number, std::string_view line) {
    TextEntry e{};
    uint32_t n;
    if (!ReadEntryLine(number, line, kNodelistKeywords, &e, &n, problems)) return;
    auto value = static_cast<int16_t>(n);
    // Zone 2 gives 2:2/0, Host 25 then 2:25/0, Hub 100 then 2:25/100, and a plain line numbered 5
    // gives 2:25/5, the last two with hub 100. A new zone, region or host clears the hub, so no
    // node is given a hub of the net before.
    switch (e.kind) {
      case EntryKind::kZone:
        zone = value;
        [[fallthrough]];
      case EntryKind::kRegion:
      case EntryKind::kHost:
        net = value;
        hub = -1;
        value = 0;
        break;
      case EntryKind::kHub:
        hub = value;
        break;
      default:
        break;
    }
    // Tested after the switch, so that a Zone line has already set the zone for itself.
    if (zone == 0) {
      problems->push_back({number, "no Zone line before this node"});
      return;
    }
    e.address = {static_cast<int16_t>(zone), net, value, 0};
    e.hub = hub;
    entries->push_back(std::move(e));
  });
}

void ReadPointList(std::string_view text, std::vector<TextEntry>* entries, std::vector<Problem>* problems) {
  bool haveBoss = false;
  FidoAddress boss{};
  ForEachLine(text, [&](int number, std::string_view line) {
    std::vector<std::string_view> f = SplitFields(line);
    if (SameWord(f[0], "Boss")) {
      // The boss must be a whole node address; nothing is taken from a default.
      const FidoAddress unset{-1, -1, -1, 0};
      FidoAddress a = f.size() >= 2 ? ParseAddress(std::string(f[1]).c_str(), unset) : unset;
      // A bad Boss line also clears haveBoss, so the points after it are reported instead of going
      // to the boss before.
      haveBoss = a.zone > 0 && a.net >= 0 && a.node >= 0 && a.point == 0 && f[1].find(':') != std::string_view::npos;
      if (haveBoss)
        boss = a;
      else
        problems->push_back({number, "bad Boss address \"" + Printable(f.size() >= 2 ? f[1] : "") + "\""});
      return;
    }
    TextEntry e{};
    uint32_t n;
    if (!ReadEntryLine(number, line, kPointKeywords, &e, &n, problems)) return;
    if (!haveBoss) {
      problems->push_back({number, "point without a Boss line before it"});
      return;
    }
    // Point 0 would be the boss's own address, and CompileEntries and AddressKeys tell points from
    // nodes by a point number other than 0.
    if (n == 0) {
      problems->push_back({number, "point number 0"});
      return;
    }
    e.address = {boss.zone, boss.net, boss.node, static_cast<int16_t>(n)};
    e.hub = -1;
    entries->push_back(std::move(e));
  });
}

}  // namespace nlc
