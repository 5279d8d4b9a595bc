// The test's own end of a line: sends and expects Zmodem frames one by one,
// so a test can play the remote side of a sender or receiver step by step.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/zmodem_frame.h"
#include "test_lines.h"

namespace zt {

class Peer {
 public:
  explicit Peer(orba::Line& line) : line_(line) {}

  void Hex(uint8_t type, uint32_t pos = 0) { orba::SendHeader(line_, orba::ZHEX, orba::MakeHeader(type, pos)); }
  void Header(uint8_t form, const orba::ZmodemHeader& h) { orba::SendHeader(line_, form, h); }
  void Sub(const Bytes& data, uint8_t end, bool crc32 = true) {
    orba::SendSubpacket(line_, data.data(), data.size(), end, crc32);
  }
  // The next good header, skipping noise; fails the test on anything else.
  orba::ZmodemHeader Expect(uint8_t type) {
    orba::ReceiveOutcome got = orba::ReceiveFrame(line_, clock_, &header, &sub, orba::ReceiveMode::kHeader, ring_);
    EXPECT_EQ(got, orba::ReceiveOutcome::kHeaderGood);
    EXPECT_EQ(static_cast<int>(header.type), static_cast<int>(type));
    return header;
  }
  orba::ReceiveOutcome Next(orba::ReceiveMode mode) {
    return orba::ReceiveFrame(line_, clock_, &header, &sub, mode, ring_);
  }
  Bytes Data() const { return Bytes(sub.buffer, sub.buffer + sub.length); }

  orba::ZmodemHeader header{};
  std::vector<uint8_t> subBuffer = std::vector<uint8_t>(orba::kMaxSubpacket + 1);
  orba::Subpacket sub{subBuffer.data(), 0, 0};

 private:
  orba::Line& line_;
  orba::Clock& clock_ = orba::SystemClock();
  std::vector<uint8_t> ringBuffer_ = std::vector<uint8_t>(kInputRingSize);
  InputRing ring_{ringBuffer_.data(), 0, 0};
};

}  // namespace zt
