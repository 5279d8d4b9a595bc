// PortId: names a line for every port operation.
#pragma once

#include <cstdint>

inline constexpr uint8_t PORT_COM = 0;
inline constexpr uint8_t PORT_ISDN = 1;

struct PortId {
  uint8_t kind;      // PORT_COM or PORT_ISDN
  uint16_t profile;  // index of the Modem profile (COM) or ISDN profile (ISDN) used with the port
  uint16_t port;     // index into the COMPort or ISDNPort table
};
