#include "config/profile_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <span>

#include "config/profile.h"
#include "config/profile_container.h"

namespace {

enum class Kind {
  kAddress,
  kText,
  kU8,
  kHex8,  // a flag byte, two hex digits
  kU16,
  kS16,
  kU32,
  kS32,
  kAddressList,
  kPasswordList,
  kTextList,
  kS16List,
  kUnused,  // bytes without a meaning, shown only when not zero
};

struct Field {
  const char* name;
  Kind kind;
  size_t offset;
  size_t width;  // of one element
  size_t count;  // slots of a list, else 1
};

#define SCALAR(Record, member, kind) \
  Field { #member, kind, offsetof(Record, member), sizeof(Record::member), 1 }
#define LIST(Record, member, kind, slots) \
  Field { #member, kind, offsetof(Record, member), sizeof(Record::member) / (slots), slots }

constexpr Field kMySystemFields[] = {
    SCALAR(MySystem, mainAddress, Kind::kAddress),
    LIST(MySystem, akas, Kind::kAddressList, kMaxAkas),
    SCALAR(MySystem, sysop, Kind::kText),
    SCALAR(MySystem, systemName, Kind::kText),
    SCALAR(MySystem, city, Kind::kText),
    SCALAR(MySystem, phone, Kind::kText),
    SCALAR(MySystem, flags, Kind::kText),
    SCALAR(MySystem, baud, Kind::kU16),
};

constexpr Field kOthersFields[] = {
    {"password", Kind::kPasswordList, 0, sizeof(PasswordEntry), kMaxPasswords},
};

constexpr Field kPathsFields[] = {
    SCALAR(Paths, nodelistPath, Kind::kText), SCALAR(Paths, inboundPath, Kind::kText),
    SCALAR(Paths, netmailPath, Kind::kText),  SCALAR(Paths, tempPath, Kind::kText),
    SCALAR(Paths, logFile, Kind::kText),      SCALAR(Paths, routeFile, Kind::kText),
};

constexpr Field kMailFields[] = {
    SCALAR(Mail, bossRouting, Kind::kU32), SCALAR(Mail, dialPoints, Kind::kU32),
    SCALAR(Mail, initialHold, Kind::kU32), SCALAR(Mail, cmOnly, Kind::kU32),
    SCALAR(Mail, savePresParams, Kind::kU32), SCALAR(Mail, pickup, Kind::kText),
};

constexpr Field kLaunchFields[] = {
    SCALAR(Launch, program, Kind::kText),
    SCALAR(Launch, arguments, Kind::kText),
    SCALAR(Launch, launchWhen, Kind::kU8),
};

#define PORT_LINE(member, kind) \
  Field { #member, kind, offsetof(PortEntry, settings.member), sizeof(PortSettings::member), 1 }
constexpr Field kComPortFields[] = {
    PORT_LINE(baudRate, Kind::kU16),
    PORT_LINE(dataBits, Kind::kU8),
    PORT_LINE(parity, Kind::kU8),
    PORT_LINE(stopBits, Kind::kU8),
    PORT_LINE(usWriteTimeout, Kind::kU16),
    PORT_LINE(usReadTimeout, Kind::kU16),
    PORT_LINE(fbCtlHndShake, Kind::kHex8),
    PORT_LINE(fbFlowReplace, Kind::kHex8),
    PORT_LINE(fbTimeout, Kind::kHex8),
    PORT_LINE(bErrorReplacementChar, Kind::kU8),
    PORT_LINE(bBreakReplacementChar, Kind::kU8),
    PORT_LINE(bXONChar, Kind::kU8),
    PORT_LINE(bXOFFChar, Kind::kU8),
    SCALAR(PortEntry, device, Kind::kText),
    SCALAR(PortEntry, codename, Kind::kText),
    SCALAR(PortEntry, handle, Kind::kU32),
    SCALAR(PortEntry, state, Kind::kU8),
    SCALAR(PortEntry, unused, Kind::kUnused),
};
#undef PORT_LINE

constexpr Field kIsdnPortFields[] = {
    SCALAR(IsdnPortEntry, maxMessages, Kind::kU16),   SCALAR(IsdnPortEntry, maxB2Connections, Kind::kU16),
    SCALAR(IsdnPortEntry, maxB2Blocks, Kind::kU16),   SCALAR(IsdnPortEntry, maxB2BlockLen, Kind::kU16),
    SCALAR(IsdnPortEntry, codename, Kind::kText),     SCALAR(IsdnPortEntry, applId, Kind::kU16),
    SCALAR(IsdnPortEntry, state, Kind::kU8),          SCALAR(IsdnPortEntry, unused, Kind::kUnused),
};

constexpr Field kModemFields[] = {
    SCALAR(ModemProfile, init, Kind::kText),
    SCALAR(ModemProfile, dialPrefix, Kind::kText),
    SCALAR(ModemProfile, dialSuffix, Kind::kText),
    LIST(ModemProfile, positiveResults, Kind::kTextList, kMaxResults),
    LIST(ModemProfile, negativeResults, Kind::kTextList, kMaxResults),
    LIST(ModemProfile, otherResults, Kind::kTextList, kMaxResults),
    SCALAR(ModemProfile, dialInterval, Kind::kS16),
    SCALAR(ModemProfile, dialTimeout, Kind::kU16),
    SCALAR(ModemProfile, maxRedial, Kind::kU16),
    LIST(ModemProfile, portCodes, Kind::kTextList, kMaxPortCodes),
    LIST(ModemProfile, modemTypes, Kind::kS16List, kModemTypeSlots),
};

constexpr Field kIsdnFields[] = {
    SCALAR(IsdnProfile, bChannel, Kind::kU16),
    SCALAR(IsdnProfile, infoMask, Kind::kU16),
    SCALAR(IsdnProfile, service, Kind::kU16),
    SCALAR(IsdnProfile, addService, Kind::kU16),
    SCALAR(IsdnProfile, b2Protocol, Kind::kU16),
    SCALAR(IsdnProfile, b2Frames, Kind::kU16),
    SCALAR(IsdnProfile, b2AddressA, Kind::kU16),
    SCALAR(IsdnProfile, b2AddressB, Kind::kU16),
    SCALAR(IsdnProfile, b2Modulo, Kind::kU16),
    SCALAR(IsdnProfile, b2WindowSize, Kind::kU16),
    SCALAR(IsdnProfile, b3Protocol, Kind::kU16),
    SCALAR(IsdnProfile, dialInterval, Kind::kS16),
    SCALAR(IsdnProfile, dialTimeout, Kind::kU16),
    SCALAR(IsdnProfile, maxRedial, Kind::kU16),
    LIST(IsdnProfile, portCodes, Kind::kTextList, kMaxPortCodes),
    LIST(IsdnProfile, modemTypes, Kind::kS16List, kModemTypeSlots),
};

constexpr Field kMainWinSwpFields[] = {
    SCALAR(MainWinSWP, fl, Kind::kU32),        SCALAR(MainWinSWP, cy, Kind::kS32),
    SCALAR(MainWinSWP, cx, Kind::kS32),        SCALAR(MainWinSWP, y, Kind::kS32),
    SCALAR(MainWinSWP, x, Kind::kS32),         SCALAR(MainWinSWP, hwndInsertBehind, Kind::kU32),
    SCALAR(MainWinSWP, hwnd, Kind::kU32),      SCALAR(MainWinSWP, reserved1, Kind::kU32),
    SCALAR(MainWinSWP, reserved2, Kind::kU32),
};
#undef SCALAR
#undef LIST

// One kind of section: a fixed record (one instance) or a table (entries
// counted from 1).
struct Section {
  const char* name;
  std::span<const Field> fields;
  bool table;
  size_t maxEntries;
  size_t (*count)(const ConfigStore&);
  const uint8_t* (*view)(const ConfigStore&, size_t index);
  uint8_t* (*edit)(ConfigStore&, size_t index);  // grows a table to hold `index`
};

template <auto Member>
const uint8_t* RecordView(const ConfigStore& s, size_t) {
  return reinterpret_cast<const uint8_t*>(&(s.*Member));
}
template <auto Member>
uint8_t* RecordEdit(ConfigStore& s, size_t) {
  return reinterpret_cast<uint8_t*>(&(s.*Member));
}
size_t One(const ConfigStore&) { return 1; }
template <auto Table>
size_t TableCount(const ConfigStore& s) {
  return (s.*Table).size();
}
template <auto Table>
const uint8_t* TableView(const ConfigStore& s, size_t index) {
  return reinterpret_cast<const uint8_t*>(&(s.*Table)[index]);
}
template <auto Table>
uint8_t* TableEdit(ConfigStore& s, size_t index) {
  auto& table = s.*Table;
  if (table.size() <= index) table.resize(index + 1);
  return reinterpret_cast<uint8_t*>(&table[index]);
}

#define RECORD(name, member, fields) \
  Section { name, fields, false, 1, One, RecordView<member>, RecordEdit<member> }
#define TABLE(name, member, fields, Entry)                                                          \
  Section {                                                                                         \
    name, fields, true, MaxTableEntries<Entry>(), TableCount<member>, TableView<member>, TableEdit<member> \
  }
// In the order of the text.
const Section kSections[] = {
    RECORD("MySystem", &ConfigStore::mySystem, kMySystemFields),
    RECORD("Others", &ConfigStore::others, kOthersFields),
    RECORD("Paths", &ConfigStore::paths, kPathsFields),
    RECORD("Mail", &ConfigStore::mail, kMailFields),
    RECORD("Launch", &ConfigStore::launch, kLaunchFields),
    TABLE("COMPort", &ConfigStore::comPorts, kComPortFields, PortEntry),
    TABLE("ISDNPort", &ConfigStore::isdnPorts, kIsdnPortFields, IsdnPortEntry),
    TABLE("Modem", &ConfigStore::modems, kModemFields, ModemProfile),
    TABLE("ISDN", &ConfigStore::isdnProfiles, kIsdnFields, IsdnProfile),
    RECORD("MainWinSWP", &ConfigStore::mainWinSwp, kMainWinSwpFields),
};
#undef RECORD
#undef TABLE

constexpr const char* kPresParamsSection = "PresParams";
constexpr const char* kChainField = "chain";
constexpr size_t kChainBytesPerLine = 32;

// ---- Values as text ----

template <typename T>
T Load(const uint8_t* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

template <typename T>
void Store(uint8_t* at, T v) {
  std::memcpy(at, &v, sizeof v);
}

bool IsZero(const uint8_t* at, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (at[i]) return false;
  return true;
}

std::string Hex(const uint8_t* at, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[at[i] >> 4]);
    out.push_back(digits[at[i] & 15]);
  }
  return out;
}

std::string AddressText(const uint8_t* at) {
  std::string out;
  const char separators[] = {':', '/', '.', '\0'};
  for (int i = 0; i < 4; ++i) {
    int16_t part = Load<int16_t>(at + 2 * i);
    out += part == -1 ? "*" : std::to_string(part);
    if (separators[i]) out.push_back(separators[i]);
  }
  return out;
}

bool IsPlain(std::string_view text) {
  if (text.empty()) return true;
  if (text.front() == ' ' || text.back() == ' ' || text.front() == '"') return false;
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// A text field of `width` bytes: plain, or quoted with its tail.
std::string TextValue(const uint8_t* at, size_t width) {
  size_t length = 0;
  while (length < width && at[length]) ++length;
  std::string_view text(reinterpret_cast<const char*>(at), length);
  size_t tailEnd = width;
  while (tailEnd > length + 1 && at[tailEnd - 1] == 0) --tailEnd;
  bool hasTail = tailEnd > length + 1;
  if (IsPlain(text) && !hasTail) return std::string(text);
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c < 0x20 || c == 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else {
      out.push_back(char(c));
    }
  }
  out.push_back('"');
  if (hasTail) out += " tail " + Hex(at + length + 1, tailEnd - length - 1);
  return out;
}

std::string ElementValue(Kind kind, const uint8_t* at, size_t width) {
  switch (kind) {
    case Kind::kAddressList:
      return AddressText(at);
    case Kind::kPasswordList: {
      std::string out = AddressText(at);
      std::string password = TextValue(at + offsetof(PasswordEntry, password), sizeof(PasswordEntry::password));
      if (!password.empty()) out += " " + password;
      return out;
    }
    case Kind::kTextList:
      return TextValue(at, width);
    case Kind::kS16List:
      return std::to_string(Load<int16_t>(at));
    default:
      return {};
  }
}

// The values of one field: one for a scalar, one per slot shown for a list,
// none for unused bytes that are zero.
std::vector<std::string> FieldValues(const Field& f, const uint8_t* record) {
  const uint8_t* at = record + f.offset;
  char hex[3];
  switch (f.kind) {
    case Kind::kAddress:
      return {AddressText(at)};
    case Kind::kText:
      return {TextValue(at, f.width)};
    case Kind::kU8:
      return {std::to_string(at[0])};
    case Kind::kHex8:
      std::snprintf(hex, sizeof hex, "%02x", at[0]);
      return {hex};
    case Kind::kU16:
      return {std::to_string(Load<uint16_t>(at))};
    case Kind::kS16:
      return {std::to_string(Load<int16_t>(at))};
    case Kind::kU32:
      return {std::to_string(Load<uint32_t>(at))};
    case Kind::kS32:
      return {std::to_string(Load<int32_t>(at))};
    case Kind::kUnused:
      if (IsZero(at, f.width)) return {};
      return {Hex(at, f.width)};
    case Kind::kAddressList:
    case Kind::kPasswordList:
    case Kind::kTextList:
    case Kind::kS16List: {
      size_t shown = f.count;
      while (shown > 0 && IsZero(at + (shown - 1) * f.width, f.width)) --shown;
      std::vector<std::string> values;
      for (size_t i = 0; i < shown; ++i) values.push_back(ElementValue(f.kind, at + i * f.width, f.width));
      return values;
    }
  }
  return {};
}

void AppendLine(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += value.empty() ? " =\n" : " = " + value + "\n";
}

// ---- Text as values ----

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool Fail(std::string* message, std::string text) {
  *message = std::move(text);
  return false;
}

bool ParseInteger(std::string_view text, long long low, long long high, long long* value) {
  if (text.empty() || text.size() > 12) return false;
  size_t i = 0;
  bool negative = text[0] == '-';
  if (negative) i = 1;
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (negative) v = -v;
  if (v < low || v > high) return false;
  *value = v;
  return true;
}

template <typename T>
bool ParseNumber(std::string_view text, uint8_t* at, std::string* message) {
  long long v = 0;
  long long low = std::numeric_limits<T>::min(), high = std::numeric_limits<T>::max();
  if (!ParseInteger(text, low, high, &v))
    return Fail(message, "\"" + std::string(text) + "\" is not a number from " + std::to_string(low) + " to " +
                             std::to_string(high));
  Store<T>(at, T(v));
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHex(std::string_view text, std::vector<uint8_t>* bytes) {
  if (text.size() % 2) return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(uint8_t(high << 4 | low));
  }
  return true;
}

bool ParseAddressText(std::string_view text, uint8_t* at, std::string* message) {
  const char separators[] = {':', '/', '.'};
  std::string_view rest = text;
  for (int i = 0; i < 4; ++i) {
    size_t end = i < 3 ? rest.find(separators[i]) : rest.size();
    std::string_view part = rest.substr(0, end);
    long long v = 0;
    if (end == std::string_view::npos || !(part == "*" ? (v = -1, true) : ParseInteger(part, -32768, 32767, &v)))
      return Fail(message, "\"" + std::string(text) + "\" is not an address zone:net/node.point");
    Store<int16_t>(at + 2 * i, int16_t(v));
    rest = i < 3 ? rest.substr(end + 1) : std::string_view();
  }
  return true;
}

// A text value, plain or quoted with an optional tail, into a field of
// `width` bytes (which it replaces entirely).
bool ParseTextValue(std::string_view value, uint8_t* at, size_t width, std::string* message) {
  std::string text;
  std::vector<uint8_t> tail;
  if (value.empty() || value.front() != '"') {
    text = value;
  } else {
    size_t i = 1;
    for (;; ++i) {
      if (i >= value.size()) return Fail(message, "the quoted text has no closing quote");
      char c = value[i];
      if (c == '"') break;
      if (c != '\\') {
        text.push_back(c);
        continue;
      }
      if (++i >= value.size()) return Fail(message, "the quoted text has no closing quote");
      if (value[i] == '"' || value[i] == '\\') {
        text.push_back(value[i]);
      } else if (value[i] == 'x' && i + 2 < value.size() && HexDigit(value[i + 1]) >= 0 &&
                 HexDigit(value[i + 2]) >= 0) {
        text.push_back(char(HexDigit(value[i + 1]) << 4 | HexDigit(value[i + 2])));
        i += 2;
      } else {
        return Fail(message, "unknown escape \"\\" + std::string(1, value[i]) + "\" (use \\\" \\\\ or \\xHH)");
      }
    }
    std::string_view after = Trim(value.substr(i + 1));
    if (!after.empty()) {
      if (after.substr(0, 5) != "tail " || !ParseHex(Trim(after.substr(5)), &tail))
        return Fail(message, "after the quoted text only \"tail\" and hex bytes may follow");
    }
  }
  if (text.find('\0') != std::string::npos) return Fail(message, "a text cannot hold a zero byte");
  if (text.size() > width)
    return Fail(message, "the text has " + std::to_string(text.size()) + " bytes; the field holds " +
                             std::to_string(width));
  if (!tail.empty() && text.size() + 1 + tail.size() > width)
    return Fail(message, "text and tail need " + std::to_string(text.size() + 1 + tail.size()) +
                             " bytes; the field holds " + std::to_string(width));
  std::memset(at, 0, width);
  std::memcpy(at, text.data(), text.size());
  if (!tail.empty()) std::memcpy(at + text.size() + 1, tail.data(), tail.size());
  return true;
}

bool ParseElement(Kind kind, std::string_view value, uint8_t* at, size_t width, std::string* message) {
  switch (kind) {
    case Kind::kAddressList:
      return ParseAddressText(value, at, message);
    case Kind::kPasswordList: {
      size_t blank = value.find(' ');
      std::string_view address = value.substr(0, blank);
      std::string_view password = blank == std::string_view::npos ? std::string_view() : Trim(value.substr(blank));
      return ParseAddressText(address, at, message) &&
             ParseTextValue(password, at + offsetof(PasswordEntry, password), sizeof(PasswordEntry::password),
                            message);
    }
    case Kind::kTextList:
      return ParseTextValue(value, at, width, message);
    case Kind::kS16List:
      return ParseNumber<int16_t>(value, at, message);
    default:
      return false;
  }
}

bool ParseFieldValue(const Field& f, std::string_view value, uint8_t* record, size_t element, std::string* message) {
  uint8_t* at = record + f.offset;
  std::vector<uint8_t> bytes;
  switch (f.kind) {
    case Kind::kAddress:
      return ParseAddressText(value, at, message);
    case Kind::kText:
      return ParseTextValue(value, at, f.width, message);
    case Kind::kU8:
      return ParseNumber<uint8_t>(value, at, message);
    case Kind::kHex8:
      if (value.size() == 2 && ParseHex(value, &bytes)) {
        at[0] = bytes[0];
        return true;
      }
      return Fail(message, "\"" + std::string(value) + "\" is not two hex digits");
    case Kind::kU16:
      return ParseNumber<uint16_t>(value, at, message);
    case Kind::kS16:
      return ParseNumber<int16_t>(value, at, message);
    case Kind::kU32:
      return ParseNumber<uint32_t>(value, at, message);
    case Kind::kS32:
      return ParseNumber<int32_t>(value, at, message);
    case Kind::kUnused:
      if (ParseHex(value, &bytes) && bytes.size() == f.width) {
        std::memcpy(at, bytes.data(), f.width);
        return true;
      }
      return Fail(message, "give the " + std::to_string(f.width) + " bytes as " + std::to_string(2 * f.width) +
                               " hex digits");
    case Kind::kAddressList:
    case Kind::kPasswordList:
    case Kind::kTextList:
    case Kind::kS16List:
      if (element >= f.count) return Fail(message, "the list has only " + std::to_string(f.count) + " slots");
      return ParseElement(f.kind, value, at + element * f.width, f.width, message);
  }
  return false;
}

bool IsList(Kind kind) {
  return kind == Kind::kAddressList || kind == Kind::kPasswordList || kind == Kind::kTextList ||
         kind == Kind::kS16List;
}

// Where the lines of the current section go.
struct Target {
  const Section* section = nullptr;  // null for [PresParams]
  size_t index = 0;                  // table entry, from 0
  int line = 0;                      // of the section header
  std::set<const Field*> scalarsSeen;
  std::vector<size_t> elements;      // lines seen per list field
};

bool ParseSectionHeader(std::string_view header, const Section** section, size_t* index, bool* presParams,
                        std::string* name, std::string* message) {
  std::string_view inner = Trim(header.substr(1, header.size() - 2));
  size_t blank = inner.find_first_of(" \t");
  *name = std::string(inner.substr(0, blank));
  std::string_view number = blank == std::string_view::npos ? std::string_view() : Trim(inner.substr(blank));
  *presParams = *name == kPresParamsSection && number.empty();
  if (*presParams) return true;
  for (const Section& s : kSections) {
    if (*name != s.name) continue;
    if (!s.table) {
      if (!number.empty()) return Fail(message, "[" + *name + "] is one record and takes no number");
      *section = &s;
      *index = 0;
      return true;
    }
    long long n = 0;
    if (!ParseInteger(number, 1, (long long)s.maxEntries, &n))
      return Fail(message, "[" + *name + " N] needs an entry number from 1 to " + std::to_string(s.maxEntries));
    *section = &s;
    *index = size_t(n - 1);
    return true;
  }
  return Fail(message, "unknown section [" + std::string(inner) + "]");
}

}  // namespace

std::string FormatProfileText(const ConfigStore& store) {
  std::string out;
  for (const Section& s : kSections) {
    for (size_t i = 0; i < s.count(store); ++i) {
      if (!out.empty()) out += "\n";
      out += s.table ? "[" + std::string(s.name) + " " + std::to_string(i + 1) + "]\n" : "[" + std::string(s.name) + "]\n";
      const uint8_t* record = s.view(store, i);
      for (const Field& f : s.fields)
        for (const std::string& value : FieldValues(f, record)) AppendLine(out, f.name, value);
    }
  }
  if (store.mail.savePresParams != 0) {
    out += "\n[PresParams]\n";
    std::vector<uint8_t> chain = StoredPresParams(store.presParams);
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
      if (presParams ? presParamsLine != 0 : !sectionsSeen.insert({section, index}).second)
        return fail(lineNumber, name, "section " + std::string(line) + " appears twice");
      inPresParams = presParams;
      if (presParams) presParamsLine = lineNumber;
      target = Target{section, index, lineNumber, {}, {}};
      if (section) {
        target.elements.assign(section->fields.size(), 0);
        section->edit(*store, index);  // a section without lines is a zero entry
      }
      continue;
    }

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
      element = target.elements[fieldIndex]++;
    } else if (!target.scalarsSeen.insert(field).second) {
      return fail(lineNumber, name, "given twice in this section");
    }
    if (!ParseFieldValue(*field, value, target.section->edit(*store, target.index), element, &message))
      return fail(lineNumber, name, message);
  }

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

int CountPasswords(const ConfigStore& store) {
  const Field& passwords = kOthersFields[0];
  return int(FieldValues(passwords, reinterpret_cast<const uint8_t*>(&store.others)).size());
}
