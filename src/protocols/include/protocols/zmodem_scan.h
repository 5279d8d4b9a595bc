// The scans of the Zmodem byte layer: how far a stretch of bytes goes
// before the first byte that needs a closer look.  They are the inner loops
// of sending and receiving, so they take 16 or 32 bytes a step with vector
// instructions where the processor has them (checked once), and a machine
// word a step elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orba {

// Received subpacket data is plain up to ZDLE or a flow-control byte (XON,
// XOFF, either parity).  Returns the length of the plain prefix (n: all).
size_t ReceivedPlainRun(const uint8_t* data, size_t n);
// Data to send goes out as it is up to a byte that may need escaping: ZDLE,
// DLE, XON, XOFF (either parity) and CR (either parity, escaped after '@').
size_t SendPlainRun(const uint8_t* data, size_t n);

// Eight bytes at a time in plain C++: marks (bit 7 of a byte) at least the
// first byte of `word` (little-endian, byte 0 the lowest) that ReceivedPlainRun
// stops at, 0 when there is none.  Marks above the first may be false.
inline uint64_t ReceivedStopMarks(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  auto zeroBytes = [](uint64_t x) { return (x - ones) & ~x & highs; };
  // c == ZDLE, and c & 0x7D == 0x11: XON and XOFF of either parity.
  return zeroBytes(word ^ (ones * 0x18)) | zeroBytes((word & (ones * 0x7D)) ^ (ones * 0x11));
}

// The same in plain C++, as on processors without vector instructions; the
// tests hold both to the same results.
size_t ReceivedPlainRunPortable(const uint8_t* data, size_t n);
size_t SendPlainRunPortable(const uint8_t* data, size_t n);

}  // namespace orba
