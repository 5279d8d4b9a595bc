// FidoNet address rules: parsing with defaults from the own main address, and
// comparison in which -1 on either side matches anything.  Qt-free.
#pragma once

#include <cstdint>
#include <string>

#include "config/fido_address.h"

// Fills `result` from `text`; what the text leaves out comes from the own
// main address (gConfig.mySystem.mainAddress) with point 0.  "*" in a part
// makes that field and every later one -1.  Parts beyond the fifth are
// ignored.
void ParseAddress(const char* text, FidoAddress* result);
// As above with an explicit own address (for callers without the store).
FidoAddress ParseAddressWithDefault(const char* text, FidoAddress own);

// 0 when a and b match; otherwise the difference (a - b, 16-bit wrapping) of
// the first of zone, net, node, point that does not match.
int16_t CompareAddress(FidoAddress a, FidoAddress b);

// "%d:%d/%d.%d", or "%d:%d/%d" when the point is 0.
std::string FormatAddress(const FidoAddress& a);
// Always "%d:%d/%d.%d".
std::string FormatAddressWithPoint(const FidoAddress& a);
