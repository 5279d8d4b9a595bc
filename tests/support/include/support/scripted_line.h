// A line whose far end is a script living in the time of a FakeClock: bytes
// become readable at the times the test gives, and a wait with nothing to
// read moves the clock on, to the next arrival or by the whole wait.  So an
// engine on the test's own thread meets a remote that answers late, or
// never, and a limit of a minute passes in microseconds.
//
// It records what the engine writes (and can answer each write through
// `peer`) and how long each wait for input was meant to be.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ports/line.h"
#include "support/fake_clock.h"

namespace orba::test {

using Bytes = std::vector<uint8_t>;

class ScriptedLine final : public Line {
 public:
  explicit ScriptedLine(FakeClock& clock) : clock_(clock) {}

  // Bytes readable from `ms` on the clock.
  void At(int64_t ms, const Bytes& bytes);
  void At(int64_t ms, std::string_view bytes);
  // Bytes readable from now.
  void Now(const Bytes& bytes) { At(clock_.NowMs(), bytes); }
  // The bytes as a slow line brings them: from `ms` on, `perSecond` bytes a
  // second in tenths of a second.  Returns when the last of them arrives.
  int64_t Paced(int64_t ms, const Bytes& bytes, size_t perSecond);
  // Bytes from the peer, arriving `delayMs` from now and never before the
  // bytes sent earlier.
  void Send(std::string_view bytes, int64_t delayMs = 0);

  // Called with each write of the engine; the peer answers with Send.
  std::function<void(std::string_view written)> peer;

  int Write(const void* buf, uint32_t count, uint32_t* written) override;
  int Read(void* buf, uint32_t count, uint32_t* read) override;
  uint16_t RxCount() override;
  bool Carrier() override { return true; }
  bool WaitForInput(int timeoutMs) override;
  int FlushOutput() override { return 0; }
  // Drops what has arrived; what is still to come stays.
  int FlushInput() override;
  uint32_t BitRate() override { return bitRate; }

  const std::string& written() const { return written_; }
  // What `write` writes to a line: frames as an engine sends them.
  static std::string WrittenBy(const std::function<void(Line&)>& write);
  int64_t now() const { return clock_.NowMs(); }

  // The timeout of every WaitForInput, in order.
  std::vector<int> waits;
  uint32_t bitRate = 115200;

 private:
  // Moves what has arrived by now to ready_.
  void Release();

  FakeClock& clock_;
  std::deque<std::pair<int64_t, Bytes>> pending_;  // in order of arrival
  std::deque<uint8_t> ready_;
  std::string written_;
};

}  // namespace orba::test
