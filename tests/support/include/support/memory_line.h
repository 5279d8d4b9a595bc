// A pair of lines joined in memory, for two engines on two threads talking
// to each other (our sender against our receiver): what one end writes the
// other reads.  A writer waits while its direction holds `capacity` unread
// bytes, as on a real line with flow control; Hangup ends the call for
// both ends.  Waits see the calling worker's stop.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ports/line.h"

namespace orba::test {

// One direction of a MemoryLinePair.
struct Pipe {
  std::mutex m;
  std::condition_variable cv;
  std::deque<uint8_t> bytes;
  bool closed = false;
  size_t capacity = 32768;  // a writer waits while this much is unread
};

class MemoryLine final : public Line {
 public:
  MemoryLine(std::shared_ptr<Pipe> in, std::shared_ptr<Pipe> out) : in_(std::move(in)), out_(std::move(out)) {}

  int Write(const void* buf, uint32_t count, uint32_t* written) override;
  int Read(void* buf, uint32_t count, uint32_t* read) override;
  uint16_t RxCount() override;
  bool Carrier() override;
  bool WaitForInput(int timeoutMs) override;
  int FlushOutput() override { return 0; }
  int FlushInput() override;
  uint32_t BitRate() override { return bitRate; }
  // Ends the call: both ends lose the carrier, a waiting writer gives up.
  // `last` is what the other end still reads after the carrier is gone (a
  // modem's "NO CARRIER", its echo in command mode).
  void Hangup(const std::vector<uint8_t>& last = {});

  uint32_t bitRate = 115200;
  // Changes what this end writes, before the other end sees it.
  std::function<void(std::vector<uint8_t>&)> writeFilter;

 private:
  std::shared_ptr<Pipe> in_, out_;
};

struct MemoryLinePair {
  std::shared_ptr<Pipe> ab = std::make_shared<Pipe>(), ba = std::make_shared<Pipe>();
  MemoryLine a{ba, ab};
  MemoryLine b{ab, ba};
};

}  // namespace orba::test
