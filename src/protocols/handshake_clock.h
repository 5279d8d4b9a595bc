// Time as the line protocols see it: a monotonic millisecond count and a
// sleep that ends early when the calling worker is asked to stop.
//
// The engines take a Clock instead of reading the system time, so that their
// time limits (tens of seconds) can be tested with a clock that the test
// moves itself.  SteadyClock() is the real one; it may be shared by any
// number of threads.
#pragma once

#include <cstdint>

namespace orba {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMs() = 0;
  // Sleeps `ms` milliseconds; false (early) when the worker is asked to stop.
  virtual bool SleepMs(int ms) = 0;
};

// std::chrono::steady_clock and InterruptibleSleep.
Clock& SteadyClock();

}  // namespace orba
