// ComControl: the modem-control side of a COM port's line, beside its data
// side (orba::Line): DTR and the port settings record.  Both the serial
// device and the virtual modem have one; the port layer uses it for the
// hang-up and for ApplyPortSettings / QueryPortSettings.
#pragma once

#include "config/records.h"

namespace orba {

class ComControl {
 public:
  virtual ~ComControl() = default;
  // Raises or lowers DTR; 0 or an errno value.
  virtual int SetDtr(bool on) = 0;
  // Puts the settings in force as far as the line has them; 0 or the errno
  // of the request that failed last.
  [[nodiscard]] virtual int ApplySettings(const PortSettings& settings) = 0;
  // The settings in force, in the record's terms.
  [[nodiscard]] virtual int QuerySettings(PortSettings* settings) = 0;
};

// fbTimeout bits 3 and 4 choose the hardware buffering; the line keeps its
// own choice, whatever the user's record says.
inline constexpr uint8_t kHardwareBufferingBits = 0x18;

// The write time-out a settings record asks for, in ms (0 = none): bit 0 of
// fbTimeout is "infinite write time-out"; usWriteTimeout counts hundredths
// of a second, and 0 there is the shortest time-out, not none.
inline int WriteTimeoutMs(const PortSettings& s) {
  return (s.fbTimeout & 0x01) ? 0 : (s.usWriteTimeout > 0 ? s.usWriteTimeout : 1) * 10;
}

}  // namespace orba
