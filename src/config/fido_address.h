// A FidoNet address: zone, net, node, point.  A component of -1 matches
// anything (parsing and comparison live in session/address.h).
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct FidoAddress {
  int16_t zone;
  int16_t net;
  int16_t node;
  int16_t point;
};
#pragma pack(pop)
static_assert(sizeof(FidoAddress) == 8);
