// Time as the line protocols see it: a monotonic millisecond count for time
// limits and rates, the wall-clock time for file dates, and a sleep that ends
// early when the calling worker is asked to stop.
//
// The engines take a Clock instead of reading the system time, so that their
// time limits (tens of seconds) can be tested with a clock that the test
// moves itself.  SystemClock() is the real one; any number of threads may
// share it.
#pragma once

#include <cstdint>

namespace orba {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMs() = 0;
  // Seconds since 1970 (UTC).
  virtual int64_t UnixSeconds() = 0;
  // Sleeps `ms` milliseconds; false (early) when the worker is asked to stop.
  [[nodiscard]] virtual bool SleepMs(int ms) = 0;
};

// std::chrono::steady_clock, time() and InterruptibleSleep.
Clock& SystemClock();

}  // namespace orba
