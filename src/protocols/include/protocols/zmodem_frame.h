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
inline constexpr uint8_t ZCRC = 13;  // asks for, and answers with, a file's Crc32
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
  uint32_t dataCrc = 0;  // after DataGood: the Crc32 of the data alone
};

enum class ReceiveOutcome : int {
  kXYRequested = 1,
  kHeaderGood = 2,
  kHeaderBad = 3,
  kDataGood = 4,
  kDataBad = 5,
  kHeaderPending = 6,
  kNoHeaderPending = 7,
  kTimedOut = 8,
  kCancelled = 9,
  kRingReset = 10,
  kStopped = 11,  // the calling worker was asked to stop; it must end at once
};

// What to look for.  A data subpacket is read only where the frame end
// before it announced one (after ZDATA, ZCRCG and ZCRCQ); after ZCRCE and
// ZCRCW a header follows.  So nothing inside a subpacket's data can be taken
// for a header: only ZDLE and a frame end finish it.
enum class ReceiveMode {
  kResetRing,    // empty the ring
  kPeek,         // is a header start among the unread bytes?  Never waits
  kFirstHeader,  // a header; before it starts, also 'C', 'G' or NAK
  kHeader,
  kSubpacket16,  // a data subpacket with CRC-16
  kSubpacket32,  // a data subpacket with CRC-32
};

// Why bytes were passed over.
enum class DropReason {
  kNoise,         // line bytes outside any frame
  kBadCrc,        // a header or subpacket whose CRC was wrong
  kOverlong,      // a subpacket longer than kMaxSubpacket
  kIncomplete,    // a frame the time limit cut short
  kContradicted,  // file data written since the last position both sides agreed
                  // on, discarded when the sender's position contradicted it
  kWrongFile,     // a whole file whose Crc32 differed from the sender's
};
const char* DropReasonText(DropReason reason);

// Told about damage as it is found, in the way a log reader reports the
// records it skips: the receive engine counts line bytes (flow-control bytes
// not counted), the receiver counts file data.
class DamageReporter {
 public:
  virtual ~DamageReporter() = default;
  virtual void Dropped(size_t bytes, DropReason reason) = 0;
};

// Writes the escaped bytes to `out` (room for 2 * count, at least 8) and
// returns the length written.
size_t EscapeZdle(const uint8_t* data, size_t count, uint8_t* out);

// One header in form 'A', 'B' or 'C', in one write.  Returns the Line's code.
int SendHeader(Line& line, uint8_t form, const ZmodemHeader& header);
// One data subpacket: escaped data, ZDLE and the frame end, the escaped CRC
// over data and frame end; in one write.
int SendSubpacket(Line& line, const uint8_t* data, size_t count, uint8_t frameEnd, bool crc32);
// The cancel sequence: eight ZDLE (CAN) and as many backspaces to erase them
// from a terminal that shows them.
int SendCancel(Line& line);

// How long a receive may take: `ms` from the call's start however many
// bytes arrive, or, for a quiet limit, until the line has been silent for
// `ms` (bytes that keep coming keep the call waiting, as a slow line sends a
// long subpacket).
struct FrameLimit {
  FrameLimit(int limitMs = kFrameTimeoutMs) : ms(limitMs) {}  // NOLINT: a plain count is a limit from the start
  static FrameLimit Quiet(int limitMs) {
    FrameLimit limit(limitMs);
    limit.quiet = true;
    return limit;
  }
  int ms;
  bool quiet = false;
};

// Receives into `ring` and gives an outcome.  The header modes fill `header`
// (also on HeaderBad, with the values received); the subpacket modes fill
// `sub`.  Bytes after a complete header or subpacket stay in the ring.
// TimedOut comes when `limit` is reached.  Damage found on the way goes to
// `reporter` when one is given.
ReceiveOutcome ReceiveFrame(Line& line, Clock& clock, ZmodemHeader* header, Subpacket* sub,
                            ReceiveMode mode, InputRing& ring, FrameLimit limit = {},
                            DamageReporter* reporter = nullptr);

}  // namespace orba
