/*
 * Passes bytes between threads in order, up to a set capacity, under one mutex and one condition
 * variable. A full pipe blocks Write, while Read takes what is there without waiting for more;
 * WaitForData is the call that waits for input. Finish lets the remaining bytes be read, Close
 * throws them away.
 */
#include "ports/byte_pipe.h"

#include <algorithm>
#include <chrono>

#include "platform/worker.h"

namespace orba {

BytePipe::BytePipe(size_t capacity) : capacity_(capacity) {}

size_t BytePipe::Write(const uint8_t* data, size_t count, std::atomic<uint16_t>* counter) {
  std::stop_token stop = CurrentStopToken();
  std::unique_lock lock(mutex_);
  size_t written = 0;
  while (written < count) {
    if (!changed_.wait(lock, stop, [&] { return closed_ || finished_ || bytes_.size() < capacity_; }) || closed_ ||
        finished_)
      break;
    // With capacity 10, 6 bytes held and 9 to write, 4 go in now and 5 wait for room.
    size_t n = std::min(count - written, capacity_ - bytes_.size());
    // Counted before the lock is released, so no reader can take bytes the counter does not hold
    // yet.
    if (counter != nullptr) *counter += static_cast<uint16_t>(n);
    bytes_.insert(bytes_.end(), data + written, data + written + n);
    written += n;
    changed_.notify_all();
  }
  return written;
}

size_t BytePipe::Read(uint8_t* data, size_t count) {
  std::lock_guard lock(mutex_);
  if (closed_) return 0;
  size_t n = std::min(count, bytes_.size());
  std::copy_n(bytes_.begin(), n, data);
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
  if (n != 0) changed_.notify_all();
  return n;
}

bool BytePipe::WaitForData(int ms) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, CurrentStopToken(), std::chrono::milliseconds(ms),
                    [&] { return closed_ || finished_ || !bytes_.empty(); });
  return !closed_ && !bytes_.empty();
}

void BytePipe::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  bytes_.clear();
  changed_.notify_all();
}

void BytePipe::Finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

bool BytePipe::drained() const {
  std::lock_guard lock(mutex_);
  return closed_ || (finished_ && bytes_.empty());
}

}  // namespace orba
