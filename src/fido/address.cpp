#include "fido/address.h"

#include <cstdio>

#include "platform/fixed_text.h"

namespace {

constexpr int kMaxParts = 5;

struct Part {
  const char* begin;
  const char* end;
  char separator;  // ':', '/', '.', or 0 for the end of the text
};

bool IsSeparator(char c) { return c == ':' || c == '/' || c == '.'; }

// Reads a part as a signed decimal number: leading blanks, an optional sign,
// digits up to the first non-digit.  Returns false when it holds no number.
bool ReadNumber(const Part& p, int16_t* value) {
  const char* s = p.begin;
  while (s < p.end && *s == ' ') ++s;
  bool negative = false;
  if (s < p.end && (*s == '-' || *s == '+')) negative = *s++ == '-';
  if (s >= p.end || *s < '0' || *s > '9') return false;
  int32_t v = 0;
  for (; s < p.end && *s >= '0' && *s <= '9'; ++s) v = (v * 10 + (*s - '0')) & 0xFFFF;
  *value = static_cast<int16_t>(negative ? -v : v);
  return true;
}

bool IsStar(const Part& p) { return p.begin < p.end && *p.begin == '*'; }

}  // namespace

FidoAddress ParseAddress(const char* text, FidoAddress own) {
  FidoAddress a = own;
  a.point = 0;
  if (!text) return a;

  Part parts[kMaxParts];
  int count = 0;
  const char* s = text;
  while (count < kMaxParts) {
    const char* begin = s;
    while (*s && !IsSeparator(*s)) ++s;
    parts[count++] = {begin, s, *s};
    if (!*s) break;
    ++s;
  }
  for (int i = count; i < kMaxParts; ++i) parts[i] = {s, s, 0};

  // The first separator decides which field each part fills.
  int16_t* fields[4] = {&a.zone, &a.net, &a.node, &a.point};
  int first;  // field index of part 0
  switch (parts[0].separator) {
    case ':':
      first = 0;
      break;
    case '/':
      first = 1;
      break;
    case '.':
      first = 2;
      break;
    default:
      if (parts[0].end - parts[0].begin == 1 && *parts[0].begin == '*') return {-1, -1, -1, -1};
      first = 2;
      break;
  }
  for (int i = 0; first + i < 4 && i < kMaxParts; ++i) {
    int field = first + i;
    const Part& p = parts[i];
    if (IsStar(p)) {
      // A star for the net or the node also makes every finer field "any";
      // one for the zone stands for the zone alone.
      int last = field == 0 ? 0 : 3;
      for (int f = field; f <= last; ++f) *fields[f] = -1;
      if (parts[0].separator == 0) break;
      continue;
    }
    int16_t v;
    if (ReadNumber(p, &v)) *fields[field] = v;
    if (parts[0].separator == 0) break;  // one part only: the node
  }
  return a;
}

int16_t CompareAddress(FidoAddress a, FidoAddress b) {
  const int16_t fa[4] = {a.zone, a.net, a.node, a.point};
  const int16_t fb[4] = {b.zone, b.net, b.node, b.point};
  for (int i = 0; i < 4; ++i) {
    if (fa[i] == -1 || fb[i] == -1) continue;
    int16_t d = static_cast<int16_t>(static_cast<uint16_t>(fa[i]) - static_cast<uint16_t>(fb[i]));
    if (d != 0) return d;
  }
  return 0;
}

std::string FormatAddress(const FidoAddress& a) {
  char buf[32];
  if (a.point == 0)
    orba::FormatText(buf, "%d:%d/%d", a.zone, a.net, a.node);
  else
    orba::FormatText(buf, "%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
  return buf;
}

std::string FormatAddressWithPoint(const FidoAddress& a) {
  char buf[32];
  orba::FormatText(buf, "%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
  return buf;
}
