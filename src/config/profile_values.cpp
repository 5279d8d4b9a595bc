// Field values as text and back.
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/fixed_text.h"

#include "profile_fields.h"

namespace profile_text {
namespace {

// Copying the bytes lets a field lie at an unaligned offset in its record, where reading through a
// cast pointer would be undefined. The byte order is that of the machine.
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

// Tells whether a text survives without quotes. Blanks at the ends would be lost to Trim, a
// leading quote would be read as the quoted form, and control characters could break the line.
// Bytes from 0x80 up pass unchanged.
bool IsPlain(std::string_view text) {
  if (text.empty()) return true;
  if (text.front() == ' ' || text.back() == ' ' || text.front() == '"') return false;
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// A text field of `width` bytes: plain, or quoted with its tail.
std::string TextValue(const uint8_t* at, size_t width) {
  // The search stops at width, since a text that fills its field has no zero byte after it.
  size_t length = 0;
  while (length < width && at[length]) ++length;
  std::string_view text(reinterpret_cast<const char*>(at), length);
  // The tail is what lies behind the terminating zero, without its closing zeros, which the parser
  // restores by clearing the field. With width 8 and the bytes "ab", 0, 0, 5, 0, 0, 0, tailEnd is
  // 5 and the value reads "ab" in quotes, then tail 0005.
  size_t tailEnd = width;
  while (tailEnd > length + 1 && at[tailEnd - 1] == 0) --tailEnd;
  bool hasTail = tailEnd > length + 1;
  if (IsPlain(text) && !hasTail) return std::string(text);
  std::string out = "\"";
  // The loop variable must be unsigned: with a signed char, bytes from 0x80 up would be negative
  // and be escaped as control characters.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c < 0x20 || c == 0x7f) {
      char escape[5];
      orba::FormatText(escape, "\\x%02x", c);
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
    // An entry with an empty password is written as the address alone, which ParseElement reads
    // back as an empty password.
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

bool Fail(std::string* message, std::string text) {
  *message = std::move(text);
  return false;
}

// The limits come from T, and long long holds those of each type used here, uint32_t included. The
// record is written only after the range check.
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

// All four parts and their separators are required, in order; nothing is filled in by default.
// Parts are stored as they are read, so a bad later part leaves the earlier ones already changed.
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
  // Without a leading quote the value is taken literally, and backslashes in it are ordinary
  // characters.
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
        // Steps to the second hex digit; the loop's own increment then moves past it.
        i += 2;
      } else {
        return Fail(message, "unknown escape \"\\" + std::string(1, value[i]) + "\" (use \\\" \\\\ or \\xHH)");
      }
    }
    std::string_view after = Trim(value.substr(i + 1));
    if (!after.empty()) {
      // The value is already trimmed, so "tail" with nothing after it lacks the blank tested here
      // and is refused.
      if (after.substr(0, 5) != "tail " || !ParseHex(Trim(after.substr(5)), &tail))
        return Fail(message, "after the quoted text only \"tail\" and hex bytes may follow");
    }
  }
  // An escape \x00 can get this far; stored, it would end the text early and turn the rest into a
  // tail.
  if (text.find('\0') != std::string::npos) return Fail(message, "a text cannot hold a zero byte");
  if (text.size() > width)
    return Fail(message, "the text has " + std::to_string(text.size()) + " bytes; the field holds " +
                             std::to_string(width));
  // The extra 1 is the zero between text and tail: in a field of 8 bytes, a text of 6 leaves room
  // for a tail of one byte.
  if (!tail.empty() && text.size() + 1 + tail.size() > width)
    return Fail(message, "text and tail need " + std::to_string(text.size() + 1 + tail.size()) +
                             " bytes; the field holds " + std::to_string(width));
  // All checks come before this point, so a refused value leaves the field as it was. Clearing the
  // full width removes remains of a longer old text.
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
      // The first space ends the address, so the password itself may contain spaces.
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

}  // namespace

// Writes two lower-case digits per byte, high half first and without gaps, the form ParseHex takes
// back.
std::string Hex(const uint8_t* at, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[at[i] >> 4]);
    out.push_back(digits[at[i] & 15]);
  }
  return out;
}

// ---- Text as values ----
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Takes an optional minus and decimal digits, with no plus sign or blanks. The limit of 12
// characters keeps v far below overflow and still leaves room for -2147483648, which has 11. On
// failure *value is untouched.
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

// Empty text succeeds with no bytes, so callers that need some must check the size. After a bad
// digit, bytes holds the part read before it.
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
      orba::FormatText(hex, "%02x", at[0]);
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
      // Only zero slots at the end are dropped. One in the middle must stay, because the parser
      // places values by their order: the numbers 5, 0, 7, 0 give three values, 5, 0 and 7.
      size_t shown = f.count;
      while (shown > 0 && IsZero(at + (shown - 1) * f.width, f.width)) --shown;
      std::vector<std::string> values;
      for (size_t i = 0; i < shown; ++i) values.push_back(ElementValue(f.kind, at + i * f.width, f.width));
      return values;
    }
  }
  return {};
}

// The caller must pass the start of the record, since f.offset is added here. The element counts
// from 0 and matters only for list kinds.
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
      // The size must match exactly, because the copy takes f.width bytes from the parsed ones.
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
      // With 3 slots, the fourth line of the field arrives as element 3 and is refused before the
      // slot address is formed.
      if (element >= f.count) return Fail(message, "the list has only " + std::to_string(f.count) + " slots");
      return ParseElement(f.kind, value, at + element * f.width, f.width, message);
  }
  return false;
}

}  // namespace profile_text
