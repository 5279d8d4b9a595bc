/*
 * Keeps message addresses in a deque under one mutex, appending at the back and searching from the
 * front, so that arrival order holds and each entry is handed out once.
 */
#include "capi_queue.h"

namespace orba {

void CapiQueue::Write(uint8_t* message) {
  std::lock_guard lock(mutex_);
  messages_.push_back(message);
}

uint8_t* CapiQueue::TakeFirst() {
  std::lock_guard lock(mutex_);
  if (messages_.empty()) return nullptr;
  uint8_t* message = messages_.front();
  messages_.pop_front();
  return message;
}

// `match` runs with the mutex held, so it must not call this queue.
uint8_t* CapiQueue::TakeOldest(const std::function<bool(const uint8_t*)>& match) {
  std::lock_guard lock(mutex_);
  for (auto it = messages_.begin(); it != messages_.end(); ++it) {
    if (match(*it)) {
      uint8_t* message = *it;
      messages_.erase(it);
      return message;
    }
  }
  return nullptr;
}

std::vector<uint8_t*> CapiQueue::TakeAll() {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t*> all(messages_.begin(), messages_.end());
  messages_.clear();
  return all;
}

size_t CapiQueue::Count() const {
  std::lock_guard lock(mutex_);
  return messages_.size();
}

}  // namespace orba
