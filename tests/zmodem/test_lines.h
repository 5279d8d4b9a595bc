// Test fixtures for the Zmodem engines: the lines of the test support (an
// in-memory line pair for two threads, a scripted line on the fake clock),
// byte strings, and a sink that records what the engines report.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "protocols/zmodem_transfer.h"
#include "support/fake_clock.h"
#include "support/memory_line.h"
#include "support/scripted_line.h"

namespace zt {

using orba::test::Bytes;
using orba::test::FakeClock;
using orba::test::MemoryLine;
using orba::test::MemoryLinePair;
using orba::test::ScriptedLine;

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Spoils a hex header's check value as noise would, leaving its type and
// position intact: "**", ZDLE, 'B', the type and four position bytes come
// first, then the check value.
template <typename Frame>
void GarbleHexHeader(Frame& frame) {
  frame[14] = frame[14] == '0' ? '1' : '0';
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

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
  void FileDone(TransferDirection direction) override {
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
  std::vector<TransferDirection> filesDone;
  std::vector<int> results;

 private:
  std::mutex m_;
};

}  // namespace zt
