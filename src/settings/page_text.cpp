/*
 * Turns record values into the text of entry fields, reads typed text back, and keeps the string
 * lists behind the boxes in order. ReadUnsigned builds on ParseDecimal and turns its refusal into
 * 0, while NormalizeAddress reports a refusal as nullopt. No function keeps state between calls.
 * InsertAscending relies on the list being sorted already, whereas the two searches scan from the
 * front and work in any order.
 */
#include "settings/page_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "fido/address.h"
#include "platform/fixed_text.h"

namespace orba::settings {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// One "%hd": blanks, an optional sign, at least one digit.  The value wraps
// to 16 bits as a short conversion does.
bool ScanShort(std::string_view text, size_t* at, int16_t* value) {
  size_t i = *at;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Nothing is written before this test, so on failure the caller's position and value stay as
  // they were, even when a sign was read.
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  uint32_t v = 0;
  // Masking at each step keeps only the low 16 bits, so a long run of digits cannot overflow:
  // 65537 reads as 1.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    v = (v * 10 + static_cast<uint32_t>(text[i] - '0')) & 0xFFFF;
  *value = static_cast<int16_t>(static_cast<uint16_t>(negative ? 0x10000 - v : v));
  *at = i;
  return true;
}

}  // namespace

int ScanAddress(std::string_view text, FidoAddress* address) {
  int16_t* fields[4] = {&address->zone, &address->net, &address->node, &address->point};
  const char separators[3] = {':', '/', '.'};
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      // A separator must follow its number directly, though blanks may come after it: "2: 240"
      // gives two numbers, "2 :240" only one.
      if (at >= text.size() || text[at] != separators[i - 1]) return i;
      ++at;
    }
    int16_t v;
    if (!ScanShort(text, &at, &v)) return i;
    *fields[i] = v;
  }
  return 4;
}

std::string AddressText(const FidoAddress& a) { return FormatAddressWithPoint(a); }

std::optional<std::string> NormalizeAddress(std::string_view typed, FidoAddress defaults) {
  // Without a number or a star every part would come from the defaults:
  // the own address, which the user did not type.
  bool given = false;
  for (char c : typed) {
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '*')
      given = true;
    else if (!IsBlank(c) && !std::strchr(":/.+-", c))
      return std::nullopt;
  }
  if (!given) return std::nullopt;
  std::string text(typed);
  return AddressText(ParseAddress(text.c_str(), defaults));
}

std::string UnsignedText(uint16_t value) { return std::to_string(value); }

std::optional<uint32_t> ParseDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  size_t end = text.size();
  while (end > i && IsBlank(text[end - 1])) --end;
  if (i == end) return std::nullopt;
  uint64_t v = 0;
  for (; i < end; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    // Clamping at each digit keeps the next multiplication by ten well inside 64 bits, however
    // long the text is.
    v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(text[i] - '0'), 0xFFFFFFFFu);
  }
  return static_cast<uint32_t>(v);
}

uint16_t ReadUnsigned(std::string_view text) {
  std::optional<uint32_t> v = ParseDecimal(text);
  if (!v) return 0;
  return static_cast<uint16_t>(std::min<uint32_t>(*v, 0xFFFF));
}

std::string HexByteText(uint8_t value) {
  char buf[4];
  FormatText(buf, "%02x", value);
  return buf;
}

uint8_t ReadHexByte(std::string_view text) {
  std::string s(text);
  unsigned int v = 0;
  // Reading stops at the first character that is no hex digit, and only the low byte is kept:
  // "1A0" gives 0xA0.
  if (sscanf(s.c_str(), "%x", &v) != 1) return 0;
  return static_cast<uint8_t>(v & 0xFF);
}

std::string Cut(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // Never cut inside a UTF-8 sequence: back off over continuation bytes.
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  // With limit 2, "aé" (three bytes) backs off from the second byte of the é and yields "a".
  return std::string(text.substr(0, n));
}

void InsertAscending(std::vector<std::string>* list, std::string item) {
  // The binary search needs a sorted list; upper_bound places the item behind its equals.
  auto at = std::upper_bound(list->begin(), list->end(), item);
  list->insert(at, std::move(item));
}

int FindExact(const std::vector<std::string>& list, std::string_view text) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == text) return static_cast<int>(i);
  return -1;
}

int FindAnyCase(const std::vector<std::string>& list, std::string_view text) {
  auto same = [text](const std::string& item) {
    // The lengths must agree first, because std::equal takes the length from the item alone and
    // would read past a shorter text.
    return item.size() == text.size() &&
           std::equal(item.begin(), item.end(), text.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  for (size_t i = 0; i < list.size(); ++i)
    if (same(list[i])) return static_cast<int>(i);
  return -1;
}

}  // namespace orba::settings
