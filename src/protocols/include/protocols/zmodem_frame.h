// The Zmodem byte layer: protocol constants, ZDLE escaping, sending headers
// and data subpackets, and the receive engine that reads a Line into the
// session's InputRing and recognises headers, data subpackets, a request for
// X/Ymodem and the cancel sequence.
//
// Threads: the functions keep no state of their own; the ring is the only
// state between calls and belongs to one worker at a time.  ReceiveFrame
// blocks at most 60 s (by the given clock) and returns Stopped within about
// 100 ms of a stop request of the calling worker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fido/session_records.h"
#include "platform/clock.h"
#include "ports/line.h"

namespace orba {

inline constexpr uint8_t ZPAD = 0x2A;  // '*'
inline constexpr uint8_t ZDLE = 0x18;  // escape; also CAN
inline constexpr uint8_t ZBIN = 'A';
inline constexpr uint8_t ZHEX = 'B';
inline constexpr uint8_t ZBIN32 = 'C';
inline constexpr uint8_t ZCRCE = 'h';
inline constexpr uint8_t ZCRCG = 'i';
inline constexpr uint8_t ZCRCQ = 'j';
inline constexpr uint8_t ZCRCW = 'k';
inline constexpr uint8_t XON = 0x11;
inline constexpr uint8_t XOFF = 0x13;
inline constexpr uint8_t NAK = 0x15;

inline constexpr uint8_t ZRQINIT = 0;
inline constexpr uint8_t ZRINIT = 1;
inline constexpr uint8_t ZSINIT = 2;
inline constexpr uint8_t ZACK = 3;
inline constexpr uint8_t ZFILE = 4;
inline constexpr uint8_t ZSKIP = 5;
inline constexpr uint8_t ZNAK = 6;
inline constexpr uint8_t ZFIN = 8;
inline constexpr uint8_t ZRPOS = 9;
inline constexpr uint8_t ZDATA = 10;
inline constexpr uint8_t ZEOF = 11;
inline constexpr uint8_t ZFERR = 12;
inline constexpr uint8_t ZCHALLENGE = 14;

// Receiver capabilities, in ZF0 (= zp[3]) of ZRINIT.
inline constexpr uint8_t CANFDX = 0x01;
inline constexpr uint8_t CANOVIO = 0x02;
inline constexpr uint8_t CANFC32 = 0x20;

inline constexpr uint16_t kMaxSubpacket = 8192;  // data bytes of one subpacket
inline constexpr int kFrameTimeoutMs = 60000;

struct ZmodemHeader {
  uint8_t format;  // 'A', 'B' or 'C'; set only for received headers
  uint8_t type;
  uint8_t zp[4];   // ZP0..ZP3; a position is little-endian, ZF0 is zp[3]
};

ZmodemHeader MakeHeader(uint8_t type, uint32_t position = 0);
uint32_t HeaderPosition(const ZmodemHeader& h);

// A received data subpacket.  `buffer` holds kMaxSubpacket + 1 bytes: the
// data and, after it, the frame-end byte.
struct Subpacket {
  uint8_t* buffer;
  uint8_t frameEnd;
  uint16_t length;
};

enum class ReceiveOutcome : int {
  XYRequested = 1,
  HeaderGood = 2,
  HeaderBad = 3,
  DataGood = 4,
  DataBad = 5,
  HeaderPending = 6,
  NoHeaderPending = 7,
  TimedOut = 8,
  Cancelled = 9,
  RingReset = 10,
  Stopped = 11,  // the calling worker was asked to stop; it must end at once
};

enum class ReceiveMode {
  ResetRing,
  Peek,
  FirstHeader,
  Header,
  Data16,
  Data32,
  Subpacket16,
  Subpacket32,
};

// Writes the escaped bytes to `out` (room for 2 * count, at least 8) and
// returns the length written.
size_t EscapeZdle(const uint8_t* data, size_t count, uint8_t* out);

// One header in form 'A', 'B' or 'C', in one write.  Returns the Line's code.
int SendHeader(Line& line, uint8_t form, const ZmodemHeader& header);
// One data subpacket: escaped data, ZDLE and the frame end, the escaped CRC
// over data and frame end; in one write.
int SendSubpacket(Line& line, const uint8_t* data, size_t count, uint8_t frameEnd, bool crc32);

// Receives into `ring` and gives an outcome.  The header modes fill `header`
// (also on HeaderBad, with the values received); the data modes fill `sub`.
// Bytes after a complete header or subpacket stay in the ring.  TimedOut
// comes `limitMs` after the call's start, however many bytes arrive.
ReceiveOutcome ReceiveFrame(Line& line, Clock& clock, ZmodemHeader* header, Subpacket* sub,
                            ReceiveMode mode, InputRing& ring, int limitMs = kFrameTimeoutMs);

}  // namespace orba
