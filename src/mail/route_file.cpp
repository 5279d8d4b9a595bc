/*
 * Finds lines in the route file's text and takes them apart. A caller steps through the lines of
 * one keyword with FindRouteLine, picks the part it needs with TokenAt, and tests an address
 * against a list with AddressInList.
 */
#include "mail/route_file.h"

#include "config/config_store.h"
#include "fido/address.h"

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// `position` moves to the end of the line found, so the next call goes on behind it. The line is
// upper-cased before the comparison, so `keyword` must be in upper case.
int FindRouteLine(std::string_view text, size_t* position, std::string_view keyword, std::string* line) {
  size_t at = *position;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    std::string_view current = text.substr(at, end - at).substr(0, kRouteLineLimit);
    line->clear();
    for (char c : current) line->push_back(Upper(c));
    if (line->compare(0, keyword.size(), keyword) == 0) {
      *position = end;
      return 1;
    }
    at = end;
    while (at < text.size() && IsLineEnd(text[at])) ++at;
  }
  line->clear();
  return 0;
}

// Returns the rest of the line from token n, not one token: token 2 of "SEND-TO 2:5/1 2:5/2" is
// "2:5/1 2:5/2". With fewer tokens the result is empty.
std::string_view TokenAt(std::string_view line, int n) {
  size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) ++at;
  for (int i = 1; i < n; ++i) {
    while (at < line.size() && !IsBlank(line[at])) ++at;
    while (at < line.size() && IsBlank(line[at])) ++at;
  }
  return line.substr(at);
}

std::string_view FirstToken(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  return text.substr(0, end);
}

int AddressInList(std::string_view list, const FidoAddress& address) {
  list = list.substr(0, kAddressListLimit);
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(' ', at);
    if (end == std::string_view::npos) end = list.size();
    if (end > at) {
      std::string piece(list.substr(at, end - at));
      FidoAddress pattern = ParseAddress(piece.c_str(), gConfig.mySystem.mainAddress);
      if (CompareAddress(address, pattern) == 0) return 1;
    }
    at = end + 1;
  }
  return 0;
}
