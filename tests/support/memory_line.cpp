/*
 * Each direction is a locked byte queue: an end writes to one and reads from the other. A write
 * wakes a waiting reader, and a read that took bytes wakes a writer held up by a full queue. After
 * a hang-up a queue refuses writes but can still be drained.
 */
#include "support/memory_line.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/worker.h"

namespace orba::test {

int MemoryLine::Write(const void* buf, uint32_t count, uint32_t* written) {
  std::unique_lock<std::mutex> lock(out_->m);
  while (out_->bytes.size() >= out_->capacity && !out_->closed) {
    if (StopRequested()) {
      *written = 0;
      return EINTR;
    }
    // Waiting in short steps lets the loop notice a stop request, which nothing here signals
    // through `cv`.
    out_->cv.wait_for(lock, std::chrono::milliseconds(kStopPollMs));
  }
  if (out_->closed) {
    *written = 0;
    return EPIPE;
  }
  // The chunk goes in whole once there is any room: with 32767 bytes unread, a write of 1000
  // leaves 33767.
  auto* p = static_cast<const uint8_t*>(buf);
  if (writeFilter) {
    std::vector<uint8_t> chunk(p, p + count);
    writeFilter(chunk);
    out_->bytes.insert(out_->bytes.end(), chunk.begin(), chunk.end());
  } else {
    out_->bytes.insert(out_->bytes.end(), p, p + count);
  }
  *written = count;
  out_->cv.notify_all();
  return 0;
}

int MemoryLine::Read(void* buf, uint32_t count, uint32_t* read) {
  std::lock_guard<std::mutex> lock(in_->m);
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, in_->bytes.size()));
  std::copy_n(in_->bytes.begin(), n, static_cast<uint8_t*>(buf));
  in_->bytes.erase(in_->bytes.begin(), in_->bytes.begin() + n);
  *read = n;
  if (n) in_->cv.notify_all();
  return 0;
}

uint16_t MemoryLine::RxCount() {
  std::lock_guard<std::mutex> lock(in_->m);
  return static_cast<uint16_t>(std::min<size_t>(in_->bytes.size(), 0xFFFF));
}

bool MemoryLine::Carrier() {
  std::lock_guard<std::mutex> lock(in_->m);
  return !in_->closed;
}

bool MemoryLine::WaitForInput(int timeoutMs) {
  using SteadyClock = std::chrono::steady_clock;
  auto until = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(in_->m);
  // Bytes are looked for before `closed`, so what was left at a hang-up still counts as input.
  while (in_->bytes.empty()) {
    if (StopRequested() || in_->closed) return false;
    auto step = std::min(until, SteadyClock::now() + std::chrono::milliseconds(kStopPollMs));
    if (in_->cv.wait_until(lock, step) == std::cv_status::timeout && SteadyClock::now() >= until)
      return !in_->bytes.empty();
  }
  return true;
}

int MemoryLine::FlushInput() {
  std::lock_guard<std::mutex> lock(in_->m);
  in_->bytes.clear();
  return 0;
}

void MemoryLine::Hangup(const std::vector<uint8_t>& last) {
  for (auto& p : {out_, in_}) {
    // Only one lock is held at a time, so both ends may hang up at once without a deadlock.
    std::lock_guard<std::mutex> lock(p->m);
    if (p == out_) p->bytes.insert(p->bytes.end(), last.begin(), last.end());
    p->closed = true;
    p->cv.notify_all();
  }
}

}  // namespace orba::test
