// Reads a mail packet back for the tests: its header and its packed
// messages, each as the bytes it takes in the file.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mail/packet_format.h"

namespace mailtest {

struct ReadPacket {
  PacketHeader header{};
  std::vector<std::string> messages;  // packed messages, whole
  bool closed = false;                // ends with the 16-bit zero and nothing behind it
};

// The packed message's fields that the tests look at.
struct PackedFields {
  uint16_t origNode, destNode, origNet, destNet, attribute, cost;
  std::string dateTime, to, from, subject, text;
};

inline bool ReadPacketBytes(std::string_view bytes, ReadPacket* packet) {
  *packet = {};
  if (bytes.size() < kPacketHeaderSize) return false;
  std::memcpy(&packet->header, bytes.data(), kPacketHeaderSize);
  size_t at = kPacketHeaderSize;
  while (at + 2 <= bytes.size() && bytes.substr(at, 2) == std::string_view("\2\0", 2)) {
    size_t p = at + 14 + 20;
    for (int field = 0; field < 4; ++field) {  // to, from, subject, text
      p = bytes.find('\0', p);
      if (p == std::string_view::npos) return false;
      ++p;
    }
    packet->messages.emplace_back(bytes.substr(at, p - at));
    at = p;
  }
  packet->closed = bytes.substr(at) == kPacketEnd;
  return true;
}

inline PackedFields Fields(std::string_view m) {
  auto word = [&](size_t at) { return static_cast<uint16_t>(static_cast<uint8_t>(m[at]) | (static_cast<uint8_t>(m[at + 1]) << 8)); };
  PackedFields f{word(2), word(4), word(6), word(8), word(10), word(12), std::string(m.substr(14, 20)), {}, {}, {}, {}};
  size_t at = 34;
  for (std::string* s : {&f.to, &f.from, &f.subject, &f.text}) {
    size_t end = m.find('\0', at);
    *s = std::string(m.substr(at, end - at));
    at = end + 1;
  }
  return f;
}

}  // namespace mailtest
