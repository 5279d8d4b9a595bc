// The port settings record in termios terms: rate, data bits, parity (mark
// and space through CMSPAR), stop bits (1.5 taken as 2), CTS/RTS flow
// (CRTSCTS for both "CTS output handshake" and "RTS input handshake"),
// XON/XOFF flow both ways with their characters.  The other control-block
// flags have no Linux counterpart.
#pragma once

#include <termios.h>

#include "config/records.h"

namespace orba {

// Changes in `tio` what `settings` asks for; 0, or EINVAL when a value has
// no termios form (that part of `tio` is left as it was).
[[nodiscard]] int SettingsToTermios(const PortSettings& settings, termios* tio);
// The record's line fields and the flow bits from `tio`; the other fields
// of `settings` are left alone.  baudRate is 0 for a rate outside 16 bits.
void TermiosToSettings(const termios& tio, PortSettings* settings);

}  // namespace orba
