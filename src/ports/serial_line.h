// SerialLine: a serial device (a real port, a USB adapter or a pty) as a
// COM port's line.
//
// Open() takes the device for this process alone (its UUCP lock file, then
// O_NOCTTY|O_NONBLOCK, TIOCEXCL and an flock, so a second program, root
// included, is refused),
// saves its termios and puts it in raw mode (cfmakeraw, CLOCAL|CREAD,
// VMIN = VTIME = 0) with DTR raised.  The destructor gives the old termios
// back.  The data side is FdLine's; the carrier is the DCD input where the
// device has modem lines, and "the other side has not hung up" on a pty.
#pragma once

#include <termios.h>

#include <memory>

#include "com_control.h"
#include "config/records.h"
#include "ports/fd_line.h"
#include "ports/uucp_lock.h"

namespace orba {

// The lock is the first base, so it is given up only after the device was
// closed.
class SerialLine : private UucpLock, public FdLine, public ComControl {
 public:
  // 0 and the line in `line`, or the errno of the failing step.
  [[nodiscard]] static int Open(const char* path, std::unique_ptr<SerialLine>* line);
  ~SerialLine() override;

  bool Carrier() override;
  int SetDtr(bool on) override;
  int ApplySettings(const PortSettings& settings) override;
  int QuerySettings(PortSettings* settings) override;

 private:
  SerialLine(UucpLock lock, int fd, const termios& saved);

  termios saved_;
  bool hasModemLines_ = false;
  // The control-block fields termios cannot hold (time-outs, replacement
  // characters, flags without a Linux counterpart), as last applied.
  PortSettings controlBlock_{};
};

}  // namespace orba
