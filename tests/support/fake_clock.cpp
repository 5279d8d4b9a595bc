/*
 * Keeps a simulated time under one mutex. Sleepers and WaitForSleepers share one condition
 * variable, so each change of the time or of the set of sleeps wakes them all to check their own
 * condition again.
 */
#include "support/fake_clock.h"

#include <chrono>
#include <iterator>
#include <thread>

#include "platform/worker.h"

namespace orba::test {

int64_t FakeClock::NowMs() {
  std::lock_guard lock(mutex_);
  return now_;
}

int64_t FakeClock::UnixSeconds() { return 1700000000 + NowMs() / 1000; }

bool FakeClock::SleepMs(int ms) {
  if (sleeps_ == Sleeps::kAdvanceSlowly) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::unique_lock lock(mutex_);
  ++sleepCount_;
  if (sleeps_ != Sleeps::kWait) {
    if (ms > 0) now_ += ms;
    changed_.notify_all();
    return true;
  }
  const int64_t until = now_ + ms;
  auto sleep = sleepsUntil_.insert(until);
  changed_.notify_all();
  bool woke = changed_.wait(lock, CurrentStopToken(), [&] { return now_ >= until; });
  // Erasing by iterator removes just this sleep, even if another thread sleeps until the same
  // time.
  sleepsUntil_.erase(sleep);
  changed_.notify_all();
  return woke;
}

void FakeClock::Advance(int64_t ms) {
  std::lock_guard lock(mutex_);
  now_ += ms;
  changed_.notify_all();
}

void FakeClock::AdvanceTo(int64_t ms) {
  std::lock_guard lock(mutex_);
  if (ms > now_) now_ = ms;
  changed_.notify_all();
}

int FakeClock::SleepersLocked() const {
  // A sleep that is over may still be in the set until its thread runs: at now_ 100, ends of 100
  // and 250 count as 1.
  return static_cast<int>(std::distance(sleepsUntil_.upper_bound(now_), sleepsUntil_.end()));
}

bool FakeClock::WaitForSleepers(int count, int timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return SleepersLocked() >= count; });
}

int FakeClock::SleepCount() {
  std::lock_guard lock(mutex_);
  return sleepCount_;
}

int FakeClock::Sleepers() {
  std::lock_guard lock(mutex_);
  return SleepersLocked();
}

}  // namespace orba::test
