// Test fixtures for the handshake engines: a clock that moves only when the
// engine waits, a line whose far end is a scripted peer living in that time,
// and a sink that records what the engine reports.
//
// The engine runs on the test's own thread.  Time passes in SleepMs and in
// WaitForInput; bytes the peer sends arrive at the virtual time given, so a
// test of a 60-s limit takes microseconds.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ports/line.h"
#include "platform/clock.h"
#include "protocols/handshake_work.h"

namespace orba::test {

class FakeClock final : public Clock {
 public:
  int64_t NowMs() override { return now_; }
  int64_t UnixSeconds() override { return 1700000000 + now_ / 1000; }
  bool SleepMs(int ms) override {
    now_ += ms;
    return true;
  }
  void AdvanceTo(int64_t t) {
    if (t > now_) now_ = t;
  }

 private:
  int64_t now_ = 0;
};

class ScriptedLine final : public Line {
 public:
  explicit ScriptedLine(FakeClock& clock) : clock_(clock) {}

  // Called with each write of the engine; the peer answers with Send.
  std::function<void(std::string_view written)> peer;

  // Bytes from the peer, arriving `delayMs` from now.
  void Send(std::string_view bytes, int64_t delayMs = 0);

  int Write(const void* buf, uint32_t count, uint32_t* written) override;
  int Read(void* buf, uint32_t count, uint32_t* read) override;
  uint16_t RxCount() override;
  bool Carrier() override { return true; }
  bool WaitForInput(int timeoutMs) override;
  int FlushOutput() override { return 0; }
  int FlushInput() override;
  uint32_t BitRate() override { return 38400; }

  const std::string& written() const { return written_; }
  int64_t now() const { return clock_.NowMs(); }

 private:
  struct Arrival {
    int64_t at;
    char byte;
  };
  size_t Arrived() const;

  FakeClock& clock_;
  std::deque<Arrival> incoming_;
  std::string written_;
};

// Records every report; safe to call from several threads.
class RecordingSink final : public HandshakeSink {
 public:
  void Status(const char* text) override;
  void EmsiDone(int result) override;
  void WazooDone(int result) override;

  std::vector<std::string> statuses() const;
  int Count(std::string_view status) const;
  // The kind ("EMSI"/"WaZOO") and result of each completion report.
  std::vector<std::pair<std::string, int>> reports() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> statuses_;
  std::vector<std::pair<std::string, int>> reports_;
};

// gConfig as our side of the tests: 2:240/5 with akas 2:240/6.1 and 1:100/1,
// sysop "J\xE4ger" (a high byte), system "Back\Slash BBS", pick-up "PUA",
// and the session password "Secret" for 2:5020/999.
void ConfigureTestSystem();
inline constexpr FidoAddress kCalled{2, 5020, 999, 0};

// Number of times `what` occurs in `text`.
int Occurrences(std::string_view text, std::string_view what);

}  // namespace orba::test
