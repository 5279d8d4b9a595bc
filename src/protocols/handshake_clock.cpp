/*
 * Implements the shared Clock on std::chrono::steady_clock, so that setting the system time cannot
 * stretch or cut short a time limit.
 */
#include "protocols/handshake_clock.h"

#include <chrono>

#include "platform/worker.h"

namespace orba {
namespace {

class Steady final : public Clock {
 public:
  int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  bool SleepMs(int ms) override { return InterruptibleSleep(ms); }
};

}  // namespace

Clock& SteadyClock() {
  // Built on the first call; C++ initializes it once even when threads race to it.
  static Steady clock;
  return clock;
}

}  // namespace orba
