// A first-in first-out queue of messages, named as the program's queues are
// ("\queues\orba\1\Out").  It holds the messages' addresses; ownership of a
// message moves with it.  Any thread; nothing waits.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orba {

class CapiQueue {
 public:
  explicit CapiQueue(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  void Write(uint8_t* message);
  // The first message, or nullptr when the queue is empty.
  uint8_t* TakeFirst();
  // The oldest message for which `match` holds, or nullptr.
  uint8_t* TakeOldest(const std::function<bool(const uint8_t*)>& match);
  std::vector<uint8_t*> TakeAll();
  size_t Count() const;

 private:
  const std::string name_;
  mutable std::mutex mutex_;
  std::deque<uint8_t*> messages_;
};

}  // namespace orba
