/*
 * Plays the far end of a line in simulated time. Scheduled bytes wait in pending_, sorted by due
 * time, and Release shifts them to ready_ once the clock has reached them; the reading methods
 * call it before they look at ready_. Only WaitForInput moves the clock, so a loop that merely
 * polls Read or RxCount sees no later arrivals. Nothing is locked, so all calls belong on one
 * thread.
 */
#include "support/scripted_line.h"

#include <algorithm>

namespace orba::test {

void ScriptedLine::At(int64_t ms, const Bytes& bytes) {
  // After everything due at the same time or earlier: arrivals of one time
  // keep the order they were given in.
  auto later = std::upper_bound(pending_.begin(), pending_.end(), ms,
                                [](int64_t t, const std::pair<int64_t, Bytes>& p) { return t < p.first; });
  pending_.insert(later, {ms, bytes});
}

void ScriptedLine::At(int64_t ms, std::string_view bytes) { At(ms, Bytes(bytes.begin(), bytes.end())); }

int64_t ScriptedLine::Paced(int64_t ms, const Bytes& bytes, size_t perSecond) {
  // At least 1, or the loop would never advance for rates below 10; 960 a second gives pieces of
  // 96 bytes.
  const size_t step = std::max<size_t>(1, perSecond / 10);
  for (size_t at = 0; at < bytes.size(); at += step, ms += 100)
    At(ms, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + step))));
  return ms;
}

void ScriptedLine::Send(std::string_view bytes, int64_t delayMs) {
  int64_t at = clock_.NowMs() + delayMs;
  // The back of pending_ is the latest arrival, including those set with At: if it is due at 500,
  // a Send meant for 150 also goes to 500, behind it.
  if (!pending_.empty()) at = std::max(at, pending_.back().first);
  At(at, bytes);
}

void ScriptedLine::Release() {
  const int64_t now = clock_.NowMs();
  while (!pending_.empty() && pending_.front().first <= now) {
    ready_.insert(ready_.end(), pending_.front().second.begin(), pending_.front().second.end());
    pending_.pop_front();
  }
}

int ScriptedLine::Write(const void* buf, uint32_t count, uint32_t* written) {
  std::string_view bytes(static_cast<const char*>(buf), count);
  written_.append(bytes);
  *written = count;
  // Runs last, when written_ and the count are already up to date; the view is of the caller's
  // buffer.
  if (peer) peer(bytes);
  return 0;
}

std::string ScriptedLine::WrittenBy(const std::function<void(Line&)>& write) {
  FakeClock clock;
  ScriptedLine capture(clock);
  write(capture);
  return capture.written_;
}

int ScriptedLine::Read(void* buf, uint32_t count, uint32_t* read) {
  Release();
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, ready_.size()));
  std::copy_n(ready_.begin(), n, static_cast<uint8_t*>(buf));
  ready_.erase(ready_.begin(), ready_.begin() + n);
  *read = n;
  return 0;
}

uint16_t ScriptedLine::RxCount() {
  Release();
  // Capped because a plain cast would wrap: 70000 bytes would read as 4464.
  return static_cast<uint16_t>(std::min<size_t>(ready_.size(), 0xFFFF));
}

bool ScriptedLine::WaitForInput(int timeoutMs) {
  waits.push_back(timeoutMs);
  Release();
  if (!ready_.empty()) return true;
  const int64_t until = clock_.NowMs() + timeoutMs;
  // With a timeout of 1000 at time 0, bytes due at 400 stop the clock there; bytes due at 1500
  // leave it at 1000 and the result is false.
  clock_.AdvanceTo(pending_.empty() ? until : std::min(until, pending_.front().first));
  Release();
  return !ready_.empty();
}

int ScriptedLine::FlushInput() {
  Release();
  ready_.clear();
  return 0;
}

}  // namespace orba::test
