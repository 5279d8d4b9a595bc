// A FidoNet address (zone, net, node, point) and its rules: parsing with
// defaults from a given own address, and comparison in which -1 on either
// side matches anything.
#pragma once

#include <cstdint>
#include <string>

#pragma pack(push, 1)
struct FidoAddress {
  int16_t zone;
  int16_t net;
  int16_t node;
  int16_t point;
};
#pragma pack(pop)
static_assert(sizeof(FidoAddress) == 8);

// The address in `text`; what the text leaves out comes from `own` with
// point 0 (the program passes its main address, gConfig.mySystem.mainAddress).
// "*" in a part makes that field and every later one -1.  Parts beyond the
// fifth are ignored.
FidoAddress ParseAddress(const char* text, FidoAddress own);

// 0 when a and b match; otherwise the difference (a - b, 16-bit wrapping) of
// the first of zone, net, node, point that does not match.
int16_t CompareAddress(FidoAddress a, FidoAddress b);

// "%d:%d/%d.%d", or "%d:%d/%d" when the point is 0.
std::string FormatAddress(const FidoAddress& a);
// Always "%d:%d/%d.%d".
std::string FormatAddressWithPoint(const FidoAddress& a);
