/*
 * Binds Clock to the real system: intervals come from the steady clock, which a change of date
 * does not move, dates from time(), through one instance built on first use.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>

#include "platform/worker.h"

namespace orba {
namespace {

class RealClock final : public Clock {
 public:
  int64_t NowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  int64_t UnixSeconds() override { return static_cast<int64_t>(std::time(nullptr)); }
  bool SleepMs(int ms) override { return InterruptibleSleep(ms); }
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace orba
