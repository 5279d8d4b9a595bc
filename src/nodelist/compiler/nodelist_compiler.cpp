/*
 * Turns parsed nodelist and point list entries into records for the Version 7 files, working out
 * for each one how it is called. CompileEntries maps the nodes by address, then takes nodes and
 * points in turn. ReachOf picks a TCP address, a phone or nothing, and an entry that cannot be
 * called itself may borrow the way to its hub, host or boss through that map. The flags of the
 * system really called then give the modem type by a type table, either the default one or one
 * read from text. FitRecord comes last, when all texts are in place.
 */
#include "nodelist/nodelist_compiler.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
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

// Compares the whole flag, so "IFC" does not match "IFC:60279" here; FindFlag does match it, as it
// looks only at the part before the colon.
bool HasFlag(const TextEntry& e, std::string_view flag) {
  for (const std::string& f : e.flags)
    if (SameText(f, flag)) return true;
  return false;
}

// A flag's name and its value: "IFC:60279" is IFC with the value 60279.
std::string_view FlagName(std::string_view flag) { return flag.substr(0, flag.find(':')); }

std::string_view FlagValue(std::string_view flag) {
  size_t colon = flag.find(':');
  return colon == std::string_view::npos ? std::string_view() : flag.substr(colon + 1);
}

// The first flag of that name, with or without a value.
const std::string* FindFlag(const TextEntry& e, std::string_view name) {
  for (const std::string& f : e.flags)
    if (SameText(FlagName(f), name)) return &f;
  return nullptr;
}

// The Internet protocol flags; INA only names the host they use.
bool HasInternetFlag(const TextEntry& e) {
  for (std::string_view name : {"IBN", "IFC", "IFT", "ITN", "IVM", "IP"})
    if (FindFlag(e, name)) return true;
  return false;
}

// Accepts 1 to 65535 in at most five digits, so the sum stays below 100000 and cannot overflow. On
// failure the port is left alone, which lets callers preset a default.
bool ReadPort(std::string_view text, uint16_t* port) {
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  unsigned value = 0;
  for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

bool IsIPv4(std::string_view text) {
  in_addr a;
  return text.size() < INET_ADDRSTRLEN && inet_pton(AF_INET, std::string(text).c_str(), &a) == 1;
}

bool IsIPv6(std::string_view text) {
  in6_addr a;
  return text.size() < INET6_ADDRSTRLEN && inet_pton(AF_INET6, std::string(text).c_str(), &a) == 1;
}

// A host name (letters, digits and hyphens in dot-separated labels) or a
// dotted IPv4 address.  `qualified` asks for a name written as one in lower
// case with a top-level domain, as a system name must be to count as a host
// ("bbs.example.net", not "St.Petersburg").
bool IsHost(std::string_view text, bool qualified) {
  if (text.empty() || text.size() > 253) return false;
  // Text of digits and dots alone must be a full IPv4 address; "1.2.3" would otherwise pass as a
  // name of three labels.
  if (text.find_first_not_of("0123456789.") == std::string_view::npos) return IsIPv4(text);
  size_t labels = 0;
  std::string_view last;
  // The loop also runs with start equal to the size, so that a trailing dot gives an empty label
  // and is refused: in "a." start goes from 0 to 2, which is the size.
  for (size_t start = 0; start <= text.size(); ++labels) {
    size_t dot = std::min(text.find('.', start), text.size());
    std::string_view label = text.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if ((!std::isalnum(static_cast<unsigned char>(c)) && c != '-') || (qualified && std::isupper(static_cast<unsigned char>(c))))
        return false;
    last = label;
    start = dot + 1;
  }
  return !qualified || (labels >= 2 && last.size() >= 2 &&
                        std::all_of(last.begin(), last.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }));
}

// A flag value that gives a host, a port or both: "60279", "f1.example.org",
// "f1.example.org:60279", "[2001:db8::1]" or "[2001:db8::1]:60279" (an IPv6
// address without brackets has no port).  False when it reads as none.
bool ReadHostAndPort(std::string_view value, std::string* host, uint16_t* port) {
  // A plain number is taken as a port, and the host stays as the caller left it. TcpPhone sees the
  // empty host and looks for one elsewhere.
  if (ReadPort(value, port)) return true;
  std::string_view name = value, portText;
  if (!value.empty() && value.front() == '[') {
    size_t close = value.find(']');
    if (close == std::string_view::npos) return false;
    name = value.substr(1, close - 1);
    portText = value.substr(close + 1);
    if (!portText.empty() && (portText.front() != ':' || !ReadPort(portText.substr(1), port))) return false;
    if (!IsIPv6(name)) return false;
  } else if (std::count(value.begin(), value.end(), ':') > 1) {
    // With several colons and no brackets the value is read as an IPv6 address alone, since a port
    // could not be told from the last group.
    if (!IsIPv6(name)) return false;
  } else {
    size_t colon = value.find(':');
    name = value.substr(0, colon);
    if (colon != std::string_view::npos && !ReadPort(value.substr(colon + 1), port)) return false;
    if (!IsHost(name, false)) return false;
  }
  *host = std::string(name);
  return true;
}

bool IsCoordinator(EntryKind k) {
  return k == EntryKind::kZone || k == EntryKind::kRegion || k == EntryKind::kHost || k == EntryKind::kHub;
}

uint16_t RoleFlags(EntryKind k) {
  switch (k) {
    case EntryKind::kZone:
      return v7::kFlagZone;
    case EntryKind::kRegion:
      return v7::kFlagRegion;
    case EntryKind::kHost:
      return v7::kFlagHost;
    case EntryKind::kHub:
      return v7::kFlagHub;
    default:
      return 0;
  }
}

// The first matching row wins, so the table order is the preference: by the default table a node
// with V34 and V32B gets 4, not 8. The IFC row asks whether the call goes over TCP instead of
// looking for the flag, because a node can have the flag without a usable host.
uint8_t ModemType(const TextEntry& e, const std::vector<TypeDef>& types, bool overTcp) {
  for (const TypeDef& t : types)
    if (SameText(t.flag, "IFC") ? overTcp : HasFlag(e, t.flag)) return t.modemType;
  return 0;
}

// How a node is called: whether it can be, over TCP or not, and the phone.
struct Reach {
  bool callable = false;
  bool overTcp = false;
  std::string phone;
};

// Hold and Down entries come back as not callable. TCP goes before the phone: a Pvt or unpublished
// entry is callable only if TcpPhone finds an address, while the others fall back to their listed
// phone.
Reach ReachOf(const TextEntry& e, TcpNodes tcp) {
  Reach r;
  if (e.kind == EntryKind::kHold || e.kind == EntryKind::kDown) return r;
  if (tcp == TcpNodes::kCallOverTcp) r.phone = TcpPhone(e);
  r.overTcp = r.callable = !r.phone.empty();
  if (!r.overTcp && e.kind != EntryKind::kPvt && !SameText(e.phone, kUnpublished)) {
    r.callable = true;
    r.phone = DialablePhone(e.phone);
  }
  return r;
}

// Each character gives exactly one, so the sizes of the results can serve as the text lengths in
// the data header.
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
  // Three characters pack into two bytes, rounded up: 40 characters take (40 + 2) / 3 * 2 = 28
  // bytes. The phone is not packed and counts in full.
  auto variable = [&] {
    size_t text = r->systemName.size() + r->sysopName.size() + r->city.size();
    return r->phone.size() + (text + 2) / 3 * 2;
  };
  if (variable() <= v7::kMaxVariablePart) return;
  // Cutting keeps the head of each text, so a redirection prefix stays in place. The phone loses
  // its tail only if the shortened texts still leave too much.
  for (std::string* s : {&r->systemName, &r->sysopName, &r->city})
    if (s->size() > kShownTextLength) s->resize(kShownTextLength);
  if (variable() > v7::kMaxVariablePart) r->phone.resize(r->phone.size() - (variable() - v7::kMaxVariablePart));
}

}  // namespace

// IFC stands first, so a node called over TCP gets that type whatever modem flags it has.
std::vector<TypeDef> DefaultTypeTable() {
  return {{"IFC", kTcpNodeModemType},
          {"X75", 1},  {"ISDNC", 1}, {"V120", 2}, {"V120H", 2}, {"V120L", 3}, {"V34", 4},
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
  // At most three digits keep the sum within 999, far from overflow, before it is checked against
  // 255.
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

// Several rows may share a line, as in "V34 4, VFC 5"; everything from ';' on is dropped first.
// Blank rows pass silently, and a bad row is reported without losing the others on its line. The
// rows keep their order, which ModemType takes as the preference.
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

// "First Middle Last" becomes "Last, First Middle": only the word after the last blank moves to
// the front. A name without a blank is its own key.
std::string SysopKey(std::string_view name) {
  size_t blank = name.rfind(' ');
  if (blank == std::string_view::npos) return std::string(name);
  std::string key(name.substr(blank + 1));
  key += ", ";
  key += name.substr(0, blank);
  return key;
}

// A leading "000-" marks an Internet address: "000-a-b-c-d" gives "a.b.c.d". Other phones come
// back unchanged, and TcpPhone uses that to see whether the prefix was there.
std::string DialablePhone(std::string_view phone) {
  constexpr std::string_view kInternet = "000-";
  if (phone.substr(0, kInternet.size()) != kInternet) return std::string(phone);
  std::string host(phone.substr(kInternet.size()));
  for (char& c : host)
    if (c == '-') c = '.';
  return host;
}

// Empty without an IFC flag. The host comes from the first source that has one: the IFC value,
// INA, the system name, then a "000-" phone. With IFC:60279 and INA:f1.example.org the result is
// "f1.example.org:60279".
std::string TcpPhone(const TextEntry& e) {
  const std::string* ifc = FindFlag(e, "IFC");
  if (!ifc) return {};
  std::string host;
  uint16_t port = kIfcPort;
  ReadHostAndPort(FlagValue(*ifc), &host, &port);
  if (host.empty()) {
    uint16_t ignored;
    if (const std::string* ina = FindFlag(e, "INA")) ReadHostAndPort(FlagValue(*ina), &host, &ignored);
  }
  if (host.empty() && IsHost(e.systemName, true)) host = e.systemName;
  if (host.empty() && DialablePhone(e.phone) != e.phone && IsIPv4(DialablePhone(e.phone))) host = DialablePhone(e.phone);
  if (host.empty()) return {};
  std::string phone = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  // Within what a node record shows; the virtual modem takes the usual port
  // when none is given.
  std::string withPort = phone + ":" + std::to_string(port);
  // A host of 35 characters with ":60279" makes 41, above 38. The port may be left out only if it
  // is the default; otherwise the empty result makes ReachOf treat the node as having no TCP
  // address.
  if (withPort.size() <= kShownTextLength) return withPort;
  return port == kIfcPort && phone.size() <= kShownTextLength ? phone : std::string();
}

std::vector<CompiledRecord> CompileEntries(const std::vector<TextEntry>& nodes, const std::vector<TextEntry>& points,
                                           const std::vector<TypeDef>& types, CompileCounts* counts, TcpNodes tcp) {
  // The first entry of each address is the one a redirection goes to.
  std::map<AddressOrder, const TextEntry*> byAddress;
  // emplace keeps the first entry of a repeated address. The map points into `nodes` and holds no
  // points, so a redirection ends at an entry of the nodelist.
  for (const TextEntry& e : nodes) byAddress.emplace(KeyOf(e.address), &e);

  std::vector<CompiledRecord> records;
  records.reserve(nodes.size() + points.size());
  auto compile = [&](const TextEntry& e) {
    // Down entries get no record. They are still in byAddress, but ReachOf refuses them as the
    // target of a redirection.
    if (e.kind == EntryKind::kDown) {
      ++counts->down;
      return;
    }
    const bool isPoint = e.address.point != 0;
    const TextEntry* dial = &e;
    Reach reach = ReachOf(e, tcp);
    std::string_view prefix;
    // Goes one step up and no further: a point to its boss, a node to its hub, or to node 0 of its
    // net when the hub is -1. Node 1:2/5 under hub 100 tries 1:2/100. Coordinators are not
    // redirected.
    if (!reach.callable && !IsCoordinator(e.kind)) {
      FidoAddress up = e.address;
      up.point = 0;
      if (!isPoint) up.node = e.hub >= 0 ? e.hub : 0;
      auto it = byAddress.find(KeyOf(up));
      Reach upReach = it != byAddress.end() ? ReachOf(*it->second, tcp) : Reach{};
      if (upReach.callable) {
        dial = it->second;
        reach = std::move(upReach);
        prefix = kRedirectPrefix;
        ++counts->redirected;
      }
    }
    const bool callable = reach.callable;
    if (!callable) ++counts->undialable;
    // A redirected entry does not count as a TCP node even if its hub is called that way; it may
    // still count by its own Internet flags.
    if (reach.overTcp && dial == &e)
      ++counts->overTcp;
    else if (HasInternetFlag(e))
      ++counts->otherInternet;
    // Taken from the system really called, like the modem type and the baud rate, while the names
    // stay the entry's own. ICM counts only when the call goes over TCP.
    const bool onlineAllDay = HasFlag(*dial, "CM") || (reach.overTcp && HasFlag(*dial, "ICM"));

    CompiledRecord r;
    r.address = e.address;
    // For a point this field carries the point number, marked by kFlagPoint, since BuildDataFile
    // stores zone, net and node but no point.
    r.hubNode = isPoint ? e.address.point : static_cast<int16_t>(e.hub >= 0 ? e.hub : 0);
    r.callCost = callable ? 0 : v7::kCostUndialable;
    r.nodeFlags = static_cast<uint16_t>(RoleFlags(e.kind) | (isPoint ? v7::kFlagPoint : 0) |
                                        (callable && onlineAllDay ? v7::kFlagCm : 0));
    r.modemType = callable ? ModemType(*dial, types, reach.overTcp) : 0;
    // In units of 300 baud, capped to fit a byte: 33600 gives 112, while 115200 would give 384 and
    // becomes 255.
    r.baudCode = static_cast<uint8_t>(dial->baud / 300 > 255 ? 255 : dial->baud / 300);
    r.phone = reach.phone;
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
