// Test fixtures for the Zmodem engines: an in-memory line pair (two threads
// talk through it), a scripted line on a test clock (time limits without
// waiting), and a sink that records what the engines report.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/worker.h"
#include "ports/line.h"
#include "platform/clock.h"
#include "protocols/zmodem_transfer.h"

namespace zt {

using Bytes = std::vector<uint8_t>;

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A clock the test moves.  Thread-safe.
class TestClock : public orba::Clock {
 public:
  int64_t NowMs() override { return ms_.load(); }
  int64_t UnixSeconds() override { return 1700000000 + ms_.load() / 1000; }
  // The engines pace with the line's waits; a sleep moves the test's time.
  bool SleepMs(int ms) override {
    ms_ += ms;
    return true;
  }
  void Advance(int64_t ms) { ms_ += ms; }

 private:
  std::atomic<int64_t> ms_{0};
};

// One direction of a MemoryLinePair.
struct Pipe {
  std::mutex m;
  std::condition_variable cv;
  std::deque<uint8_t> bytes;
  bool closed = false;
  size_t capacity = 32768;  // a writer waits while this much is unread
};

// One end of an in-memory line pair.
class MemoryLine : public orba::Line {
 public:
  MemoryLine(std::shared_ptr<Pipe> in, std::shared_ptr<Pipe> out) : in_(std::move(in)), out_(std::move(out)) {}
  int Write(const void* buf, uint32_t count, uint32_t* written) override {
    std::unique_lock<std::mutex> lock(out_->m);
    while (out_->bytes.size() >= out_->capacity && !out_->closed) {
      if (orba::StopRequested()) {
        *written = 0;
        return EINTR;
      }
      out_->cv.wait_for(lock, std::chrono::milliseconds(orba::kStopPollMs));
    }
    if (out_->closed) {
      *written = 0;
      return EPIPE;
    }
    auto* p = static_cast<const uint8_t*>(buf);
    if (writeFilter) {
      Bytes chunk(p, p + count);
      writeFilter(chunk);
      out_->bytes.insert(out_->bytes.end(), chunk.begin(), chunk.end());
    } else {
      out_->bytes.insert(out_->bytes.end(), p, p + count);
    }
    *written = count;
    out_->cv.notify_all();
    return 0;
  }
  int Read(void* buf, uint32_t count, uint32_t* read) override {
    std::lock_guard<std::mutex> lock(in_->m);
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, in_->bytes.size()));
    std::copy_n(in_->bytes.begin(), n, static_cast<uint8_t*>(buf));
    in_->bytes.erase(in_->bytes.begin(), in_->bytes.begin() + n);
    *read = n;
    if (n) in_->cv.notify_all();
    return 0;
  }
  uint16_t RxCount() override {
    std::lock_guard<std::mutex> lock(in_->m);
    return static_cast<uint16_t>(std::min<size_t>(in_->bytes.size(), 0xFFFF));
  }
  bool Carrier() override {
    std::lock_guard<std::mutex> lock(in_->m);
    return !in_->closed;
  }
  bool WaitForInput(int timeoutMs) override {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(in_->m);
    while (in_->bytes.empty()) {
      if (orba::StopRequested() || in_->closed) return false;
      auto step = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(orba::kStopPollMs));
      if (in_->cv.wait_until(lock, step) == std::cv_status::timeout && std::chrono::steady_clock::now() >= until)
        return !in_->bytes.empty();
    }
    return true;
  }
  int FlushOutput() override { return 0; }
  int FlushInput() override {
    std::lock_guard<std::mutex> lock(in_->m);
    in_->bytes.clear();
    return 0;
  }
  uint32_t BitRate() override { return bitRate; }
  // Drops the line.  `last` is what the other end still reads after the
  // carrier is gone (a modem's "NO CARRIER", its echo in command mode).
  void Hangup(const Bytes& last = {}) {
    for (auto& p : {out_, in_}) {
      std::lock_guard<std::mutex> lock(p->m);
      if (p == out_) p->bytes.insert(p->bytes.end(), last.begin(), last.end());
      p->closed = true;
      p->cv.notify_all();
    }
  }

  uint32_t bitRate = 115200;
  // Changes what this end writes, before the other end sees it.
  std::function<void(Bytes&)> writeFilter;

 private:
  std::shared_ptr<Pipe> in_, out_;
};

struct MemoryLinePair {
  std::shared_ptr<Pipe> ab = std::make_shared<Pipe>(), ba = std::make_shared<Pipe>();
  MemoryLine a{ba, ab};
  MemoryLine b{ab, ba};
};

// A line fed from a script on the test clock: input chunks become readable
// at given times; a wait with nothing readable moves the clock on (to the
// next chunk or by the whole wait).  Records what is written and waited.
class ScriptedLine : public orba::Line {
 public:
  explicit ScriptedLine(TestClock& clock) : clock_(clock) {}
  void At(int64_t ms, const Bytes& bytes) { script_.emplace_back(ms, bytes); }
  void Now(const Bytes& bytes) { At(clock_.NowMs(), bytes); }
  // The bytes as a slow line brings them: from `ms` on, `perSecond` bytes a
  // second in tenths of a second.  Returns when the last byte arrives.
  int64_t Paced(int64_t ms, const Bytes& bytes, size_t perSecond) {
    const size_t step = std::max<size_t>(1, perSecond / 10);
    for (size_t at = 0; at < bytes.size(); at += step, ms += 100)
      At(ms, Bytes(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + step)));
    return ms;
  }

  int Write(const void* buf, uint32_t count, uint32_t* written) override {
    auto* p = static_cast<const uint8_t*>(buf);
    output.insert(output.end(), p, p + count);
    if (onWrite) onWrite(*this);
    *written = count;
    return 0;
  }
  int Read(void* buf, uint32_t count, uint32_t* read) override {
    Release();
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, ready_.size()));
    std::copy_n(ready_.begin(), n, static_cast<uint8_t*>(buf));
    ready_.erase(ready_.begin(), ready_.begin() + n);
    *read = n;
    return 0;
  }
  uint16_t RxCount() override {
    Release();
    return static_cast<uint16_t>(std::min<size_t>(ready_.size(), 0xFFFF));
  }
  bool Carrier() override { return true; }
  bool WaitForInput(int timeoutMs) override {
    waits.push_back(timeoutMs);
    Release();
    if (!ready_.empty()) return true;
    int64_t until = clock_.NowMs() + timeoutMs;
    int64_t next = until;
    for (auto& [t, b] : script_) next = std::min(next, std::max(t, clock_.NowMs()));
    clock_.Advance(next - clock_.NowMs());
    Release();
    return !ready_.empty();
  }
  int FlushOutput() override { return 0; }
  int FlushInput() override { return 0; }
  uint32_t BitRate() override { return bitRate; }

  Bytes output;
  std::vector<int> waits;
  uint32_t bitRate = 115200;
  std::function<void(ScriptedLine&)> onWrite;

 private:
  void Release() {
    for (auto it = script_.begin(); it != script_.end();) {
      if (it->first <= clock_.NowMs()) {
        ready_.insert(ready_.end(), it->second.begin(), it->second.end());
        it = script_.erase(it);
      } else {
        ++it;
      }
    }
  }
  TestClock& clock_;
  std::vector<std::pair<int64_t, Bytes>> script_;
  std::deque<uint8_t> ready_;
};

// Records what the engines report.
class RecordingSink : public orba::TransferSink {
 public:
  void StatusText(int field, const char* text) override {
    std::lock_guard<std::mutex> lock(m_);
    if (field == orba::kFieldStatus) lines.push_back(text);
    fields[field] = text;
  }
  void Progress(uint32_t position, uint32_t size) override {
    std::lock_guard<std::mutex> lock(m_);
    lastProgress = {position, size};
  }
  void FileDone(int direction) override {
    std::lock_guard<std::mutex> lock(m_);
    filesDone.push_back(direction);
  }
  void Done(int result) override {
    std::lock_guard<std::mutex> lock(m_);
    results.push_back(result);
  }
  bool Saw(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::vector<std::string> lines;
  std::map<int, std::string> fields;
  std::pair<uint32_t, uint32_t> lastProgress{0, 0};
  std::vector<int> filesDone;
  std::vector<int> results;

 private:
  std::mutex m_;
};

}  // namespace zt
