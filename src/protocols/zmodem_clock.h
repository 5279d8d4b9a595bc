// The clock of the Zmodem engines: a monotonic millisecond count for time
// limits and rates, and the wall-clock time in seconds since 1970 for file
// dates.  Injected so tests can run the time limits without waiting.
#pragma once

#include <cstdint>

namespace orba {

class ZmodemClock {
 public:
  virtual ~ZmodemClock() = default;
  virtual int64_t NowMs() = 0;
  virtual int64_t UnixSeconds() = 0;
};

// The real clock (steady clock and the system time).
class SystemZmodemClock : public ZmodemClock {
 public:
  int64_t NowMs() override;
  int64_t UnixSeconds() override;
};

}  // namespace orba
