/*
 * Takes milliseconds from the steady clock, which changes of the system time do not move.
 */
#include "protocols/zmodem_clock.h"

#include <chrono>
#include <ctime>

namespace orba {

int64_t SystemZmodemClock::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SystemZmodemClock::UnixSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace orba
