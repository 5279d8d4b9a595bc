// A clock that moves only when told, so that time limits of seconds or
// minutes are tested in microseconds and no test measures wall time.  It
// starts at 0 ms, 1700000000 s since 1970.  Safe to use from any thread.
//
// How a sleep passes is the test's choice:
// - Sleeps::kAdvance (the default): a sleep moves the time on by itself and
//   returns at once; for engines that run on the test's own thread.
// - Sleeps::kAdvanceSlowly: the same after 1 ms of real time, so that the
//   workers a waiting engine depends on get their turn meanwhile.
// - Sleeps::kWait: a sleep waits until the test has moved the time past its
//   end (Advance), or ends early (false) when the sleeping worker is asked
//   to stop; for engines on workers of their own, which the test steps
//   through (WaitForSleepers, then Advance).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "platform/clock.h"

namespace orba::test {

class FakeClock final : public Clock {
 public:
  enum class Sleeps { kAdvance, kAdvanceSlowly, kWait };
  explicit FakeClock(Sleeps sleeps = Sleeps::kAdvance) : sleeps_(sleeps) {}

  int64_t NowMs() override;
  int64_t UnixSeconds() override;
  bool SleepMs(int ms) override;

  void Advance(int64_t ms);
  // Moves the time to `ms` unless it is there already.
  void AdvanceTo(int64_t ms);
  // Sleeps::kWait: waits (at most `timeoutMs` of real time) until at least
  // `count` threads sleep on the clock for a time still to come; false when
  // they did not.  A sleep that an Advance has ended no longer counts, so
  // after each Advance this waits for the sleepers' next sleeps.
  bool WaitForSleepers(int count, int timeoutMs = 5000);
  int Sleepers();
  // Sleeps begun so far.
  int SleepCount();

 private:
  int SleepersLocked() const;

  const Sleeps sleeps_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int64_t now_ = 0;
  std::multiset<int64_t> sleepsUntil_;  // the ends of the sleeps under way
  int sleepCount_ = 0;
};

}  // namespace orba::test
