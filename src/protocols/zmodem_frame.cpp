#include "protocols/zmodem_frame.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/worker.h"
#include "protocols/crc.h"
#include "protocols/zmodem_scan.h"

namespace orba {
namespace {

constexpr uint32_t kCompactAbove = kInputRingSize / 2;

// 0: sent as is; 1: always escaped; 2: escaped only after '@' (0x40/0xC0), so
// that "@\r" cannot be taken for a Telenet escape by a network in between.
constexpr std::array<uint8_t, 256> MakeEscapeTable() {
  std::array<uint8_t, 256> t{};
  for (uint8_t c : {0x18, 0x10, 0x90, 0x11, 0x91, 0x13, 0x93}) t[c] = 1;
  t[0x0D] = 2;
  t[0x8D] = 2;
  return t;
}
constexpr auto kEscape = MakeEscapeTable();

// What a byte of a subpacket is: data as it is, the escape, or flow control
// (never data).
constexpr uint8_t kDataPlain = 0, kDataEscape = 1, kDataFlowControl = 2;
constexpr std::array<uint8_t, 256> MakeDataByteTable() {
  std::array<uint8_t, 256> t{};
  t[0x18] = kDataEscape;
  for (uint8_t c : {0x11, 0x91, 0x13, 0x93}) t[c] = kDataFlowControl;
  return t;
}
constexpr auto kDataByte = MakeDataByteTable();

// What an escaped byte stands for: its XOR form, and for senders that
// escape DEL and 0xFF, 'l' and 'm'.
constexpr uint8_t Unescape(uint8_t raw) {
  if (raw == 'l') return 0x7F;
  if (raw == 'm') return 0xFF;
  return raw ^ 0x40;
}

// For the data's fast path, what ZDLE and a byte stand for; kLeaveToParser
// for the bytes after ZDLE that it leaves to the parser: the frame ends,
// another ZDLE (the cancel watch counts them), flow control.
constexpr uint16_t kLeaveToParser = 0x100;
constexpr std::array<uint16_t, 256> MakePairTable() {
  std::array<uint16_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = Unescape(static_cast<uint8_t>(c));
  for (uint8_t c : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW, ZDLE, XON, XOFF, static_cast<uint8_t>(XON | 0x80),
                    static_cast<uint8_t>(XOFF | 0x80)})
    t[c] = kLeaveToParser;
  return t;
}
constexpr auto kPair = MakePairTable();

const char kHexDigits[] = "0123456789abcdef";

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsFlowControl(uint8_t c) { return c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80); }

int WriteAll(Line& line, const uint8_t* data, size_t count) {
  uint32_t written = 0;
  return line.Write(data, static_cast<uint32_t>(count), &written);
}

// Appends the escaped form of the bytes; `last` is the last byte output.
size_t EscapeInto(const uint8_t* data, size_t count, uint8_t* out, uint8_t& last) {
  size_t n = 0, i = 0;
  while (i < count) {
    // Runs of bytes that go as they are are found by the scan and copied whole.
    const size_t run = SendPlainRun(data + i, count - i);
    if (run > 0) {
      std::memcpy(out + n, data + i, run);
      n += run;
      i += run;
      last = data[i - 1];
      if (i == count) break;
    }
    // Where such bytes come close together, they are taken one by one, and
    // so is a single plain byte between them.
    do {
      uint8_t c = data[i++];
      uint8_t kind = kEscape[c];
      if (kind == 1 || (kind == 2 && (last & 0x7F) == 0x40)) {
        out[n++] = ZDLE;
        c ^= 0x40;
      }
      out[n++] = c;
      last = c;
    } while (i < count && (kEscape[data[i]] != 0 || (i + 1 < count && kEscape[data[i + 1]] != 0)));
  }
  return n;
}

size_t AppendCrc(bool crc32, const uint8_t* data, size_t count, uint8_t frameEnd, uint8_t* out) {
  uint8_t crcBytes[4];
  size_t crcLen;
  if (crc32) {
    uint32_t crc = Crc32Update(0xFFFFFFFFu, data, count);
    crc = ~Crc32Update(crc, &frameEnd, 1);
    for (int i = 0; i < 4; ++i) crcBytes[i] = static_cast<uint8_t>(crc >> (8 * i));
    crcLen = 4;
  } else {
    uint16_t crc = Crc16Update(Crc16Update(0, data, count), &frameEnd, 1);
    crcBytes[0] = static_cast<uint8_t>(crc >> 8);
    crcBytes[1] = static_cast<uint8_t>(crc);
    crcLen = 2;
  }
  uint8_t last = 0;
  return EscapeInto(crcBytes, crcLen, out, last);
}

uint32_t LittleEndian32(const uint8_t* b) {
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// One call's parse of the incoming bytes: either a header or a subpacket.
// Every byte first passes the cancel watch, the flow-control filter and the
// escape; then the state decides what it means.
class FrameParser {
 public:
  FrameParser(ReceiveMode mode, ZmodemHeader* header, Subpacket* sub, DamageReporter* reporter)
      : header_(header), sub_(sub), reporter_(reporter) {
    const bool subpacket = mode == ReceiveMode::kSubpacket16 || mode == ReceiveMode::kSubpacket32;
    state_ = subpacket ? State::kData : State::kAwaitPad;
    dataCrc32_ = mode == ReceiveMode::kSubpacket32;
    xyWatch_ = mode == ReceiveMode::kFirstHeader;
    if (subpacket) sub_->length = 0;
  }

  // Takes subpacket data at the front of `bytes` in one go: inside a
  // subpacket a byte that is not ZDLE or flow control is data, and so is
  // ZDLE with a byte that is neither a frame end nor ZDLE nor flow control.
  // Whatever else comes is left to Feed.  Returns how many bytes were taken.
  size_t TakeData(const uint8_t* bytes, size_t count) {
    if (state_ != State::kData || escaped_) return 0;
    uint8_t* out = sub_->buffer + sub_->length;
    // No more line bytes than there is room for data: a byte gives at most
    // one data byte, so the buffer cannot overflow.
    const size_t n = std::min<size_t>(count, kMaxSubpacket - sub_->length);
    size_t i = 0, o = 0;
    // The last byte is left to the loop's end: a pair needs two.
    while (i + 1 < n) {
      const uint8_t c = bytes[i];
      const uint8_t kind = kDataByte[c];
      if (kind == kDataPlain) {
        if (kDataByte[bytes[i + 1]] != kDataPlain) {  // a single one between escapes
          out[o++] = c;
          ++i;
          continue;
        }
        // A run: eight bytes at a time, and the vector scan for a long one.
        if (i + 8 > n) {
          out[o++] = c;
          ++i;
          continue;
        }
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        std::memcpy(out + o, &word, 8);  // room: o + 8 <= i + 8 <= n
        const uint64_t marks = ReceivedStopMarks(word);
        if (marks != 0) {
          const size_t plain = static_cast<size_t>(__builtin_ctzll(marks)) / 8;
          i += plain;
          o += plain;
          continue;
        }
        i += 8;
        o += 8;
        const size_t run = ReceivedPlainRun(bytes + i, n - i);
        std::memcpy(out + o, bytes + i, run);
        i += run;
        o += run;
        continue;
      }
      if (kind != kDataEscape) break;
      const uint16_t value = kPair[bytes[i + 1]];
      if (value == kLeaveToParser) break;
      out[o++] = static_cast<uint8_t>(value);
      i += 2;
    }
    if (i + 1 == n && kDataByte[bytes[i]] == kDataPlain) out[o++] = bytes[i++];
    if (i == 0) return 0;
    sub_->length = static_cast<uint16_t>(sub_->length + o);
    consumed_ += i;
    cancelRun_ = 0;
    return i;
  }

  // Returns true and sets `outcome` when the call is decided.
  bool Feed(uint8_t c, ReceiveOutcome& outcome) {
    if (IsFlowControl(c)) return false;  // leaves the escape as it is
    ++consumed_;
    if (c == ZDLE) {
      if (++cancelRun_ >= 5) return Decide(ReceiveOutcome::kCancelled, outcome);
      escaped_ = true;
      return false;
    }
    cancelRun_ = 0;
    const bool esc = escaped_;
    escaped_ = false;
    const uint8_t raw = c;
    if (esc) c = Unescape(raw);
    if (xyWatch_ && (c == 'C' || c == 'G' || c == NAK)) return Decide(ReceiveOutcome::kXYRequested, outcome);

    switch (state_) {
      case State::kAwaitPad:
        if (!esc && c == ZPAD) {
          state_ = State::kAwaitFormat;
          frameStart_ = consumed_ - 1;
        }
        return false;
      case State::kAwaitFormat:
        if (esc && (raw == ZBIN || raw == ZHEX || raw == ZBIN32)) {
          header_->format = raw;
          state_ = State::kHeaderField;
          field_ = 0;
          hexHigh_ = -1;
          xyWatch_ = false;  // from here on the call reads this header only
        } else if (esc || c != ZPAD) {
          state_ = State::kAwaitPad;
        }
        return false;
      case State::kHeaderField:
        return HeaderField(c, outcome);
      case State::kHexLineEnd:
        if (c == 0x0A || c == 0x8A) return CompleteHeader(outcome);
        return false;
      case State::kData:
        return DataByte(c, raw, esc, outcome);
      case State::kDataCrc:
        return DataCrcByte(c, outcome);
    }
    return false;
  }

  bool InSubpacket() const { return state_ == State::kData || state_ == State::kDataCrc; }

  // The call ends without a frame: what it had taken is reported.
  void TimedOut() {
    if (consumed_ > 0) Report(consumed_, state_ == State::kAwaitPad ? DropReason::kNoise : DropReason::kIncomplete);
  }

 private:
  enum class State {
    kAwaitPad,     // a header: waiting for '*'
    kAwaitFormat,  // '*' seen: ZDLE and the format letter follow
    kHeaderField,  // type, ZP0..ZP3 and the CRC: hex digit pairs or bytes
    kHexLineEnd,   // a hex header is read; it is complete at the line feed
    kData,         // a subpacket's data, up to ZDLE and a frame end
    kDataCrc,      // the subpacket's CRC
  };

  void Report(size_t bytes, DropReason reason) {
    if (reporter_ != nullptr && bytes > 0) reporter_->Dropped(bytes, reason);
  }

  bool Decide(ReceiveOutcome decided, ReceiveOutcome& outcome) {
    outcome = decided;
    return true;
  }

  bool HeaderField(uint8_t c, ReceiveOutcome& outcome) {
    uint8_t value = c;
    if (header_->format == ZHEX) {
      int v = HexValue(c);
      if (v < 0) {  // not a hex header after all
        state_ = State::kAwaitPad;
        return false;
      }
      if (hexHigh_ < 0) {
        hexHigh_ = v;
        return false;
      }
      value = static_cast<uint8_t>(hexHigh_ << 4 | v);
      hexHigh_ = -1;
    }
    // Fields in order: type, ZP0..ZP3, then the CRC bytes.
    if (field_ == 0) header_->type = value;
    else if (field_ <= 4) header_->zp[field_ - 1] = value;
    else crc_[field_ - 5] = value;
    ++field_;
    const int crcLen = header_->format == ZBIN32 ? 4 : 2;
    if (field_ < 5 + crcLen) return false;
    if (header_->format == ZHEX) {
      state_ = State::kHexLineEnd;
      return false;
    }
    return CompleteHeader(outcome);
  }

  bool CompleteHeader(ReceiveOutcome& outcome) {
    uint8_t bytes[5] = {header_->type, header_->zp[0], header_->zp[1], header_->zp[2], header_->zp[3]};
    const bool good = header_->format == ZBIN32 ? Crc32(bytes, 5) == LittleEndian32(crc_)
                                                : Crc16(bytes, 5) == (crc_[0] << 8 | crc_[1]);
    Report(frameStart_, DropReason::kNoise);
    if (!good) Report(consumed_ - frameStart_, DropReason::kBadCrc);
    return Decide(good ? ReceiveOutcome::kHeaderGood : ReceiveOutcome::kHeaderBad, outcome);
  }

  bool DataByte(uint8_t c, uint8_t raw, bool esc, ReceiveOutcome& outcome) {
    if (esc && raw >= ZCRCE && raw <= ZCRCW) {
      sub_->frameEnd = raw;
      sub_->buffer[sub_->length] = raw;
      state_ = State::kDataCrc;
      crcCount_ = 0;
      return false;
    }
    if (sub_->length == kMaxSubpacket) {
      // Longer than any sender may send: refuse it rather than store it.
      Report(consumed_, DropReason::kOverlong);
      return Decide(ReceiveOutcome::kDataBad, outcome);
    }
    sub_->buffer[sub_->length++] = c;
    return false;
  }

  bool DataCrcByte(uint8_t c, ReceiveOutcome& outcome) {
    crc_[crcCount_++] = c;
    if (crcCount_ < (dataCrc32_ ? 4 : 2)) return false;
    bool good;
    if (dataCrc32_) {
      // The register after the data gives the data's own check value on the
      // way: the receiver adds it up to the whole file's.
      const uint32_t afterData = Crc32Update(0xFFFFFFFFu, sub_->buffer, sub_->length);
      sub_->dataCrc = ~afterData;
      good = ~Crc32Update(afterData, &sub_->frameEnd, 1) == LittleEndian32(crc_);
    } else {
      good = Crc16(sub_->buffer, sub_->length + 1u) == (crc_[0] << 8 | crc_[1]);
      if (good) sub_->dataCrc = Crc32(sub_->buffer, sub_->length);
    }
    if (!good) Report(consumed_, DropReason::kBadCrc);
    return Decide(good ? ReceiveOutcome::kDataGood : ReceiveOutcome::kDataBad, outcome);
  }

  ZmodemHeader* header_;
  Subpacket* sub_;
  DamageReporter* reporter_;
  State state_ = State::kAwaitPad;
  bool dataCrc32_ = false;
  bool xyWatch_ = false;
  bool escaped_ = false;
  int cancelRun_ = 0;
  int field_ = 0;     // header fields read: type, ZP0..ZP3, CRC bytes
  int hexHigh_ = -1;  // the first digit of a hex pair, -1 before it
  int crcCount_ = 0;  // CRC bytes of a subpacket read
  uint8_t crc_[4] = {};
  size_t consumed_ = 0;    // line bytes taken by this call, flow control not counted
  size_t frameStart_ = 0;  // of them, those before the header's first '*'
};

// Looks for '*' and ZDLE among the unread bytes.  What lies before a header
// start (or before a last '*') cannot be part of a frame and is dropped.
ReceiveOutcome Peek(InputRing& ring, DamageReporter* reporter) {
  const uint8_t* b = ring.buffer;
  uint32_t keep = ring.fillCount;
  ReceiveOutcome outcome = ReceiveOutcome::kNoHeaderPending;
  for (uint32_t i = ring.readIndex; i + 1 < ring.fillCount; ++i) {
    if (b[i] == ZPAD && b[i + 1] == ZDLE) {
      keep = i;
      outcome = ReceiveOutcome::kHeaderPending;
      break;
    }
  }
  if (outcome == ReceiveOutcome::kNoHeaderPending && keep > ring.readIndex && b[keep - 1] == ZPAD) --keep;
  size_t noise = 0;
  for (uint32_t i = ring.readIndex; i < keep; ++i) noise += !IsFlowControl(b[i]);
  if (reporter != nullptr && noise > 0) reporter->Dropped(noise, DropReason::kNoise);
  ring.readIndex = keep;
  return outcome;
}

// A slow line brings a subpacket in many small pieces.  Waking for each of
// them costs more than the line is worth, so while a subpacket arrives in
// pieces the engine waits, after the first byte of the next piece, for
// about a kilobyte at the rate the last piece came (never less than 10 ms,
// which a fast line outruns, nor more than half a second).  Headers are
// read as soon as they come.
class ArrivalPace {
 public:
  explicit ArrivalPace(Clock& clock) : clock_(clock) {}
  void Arrived(uint32_t bytes) {
    if (bytes == 0) return;
    const int64_t now = clock_.NowMs();
    gatherMs_ = 0;
    if (lastMs_ >= 0 && bytes < kGatherBytes) {
      const int64_t ms = (now - lastMs_) * kGatherBytes / bytes;
      if (ms >= kMinGatherMs) gatherMs_ = static_cast<int>(std::min<int64_t>(ms, kMaxGatherMs));
    }
    lastMs_ = now;
  }
  void Gather() {
    if (gatherMs_ > 0) (void)clock_.SleepMs(gatherMs_);
  }

 private:
  static constexpr uint32_t kGatherBytes = 1024;
  static constexpr int64_t kMinGatherMs = 10;
  static constexpr int64_t kMaxGatherMs = 500;
  Clock& clock_;
  int64_t lastMs_ = -1;
  int gatherMs_ = 0;
};

}  // namespace

const char* DropReasonText(DropReason reason) {
  switch (reason) {
    case DropReason::kNoise: return "noise";
    case DropReason::kBadCrc: return "bad CRC";
    case DropReason::kOverlong: return "overlong subpacket";
    case DropReason::kIncomplete: return "incomplete frame";
    case DropReason::kContradicted: return "contradicted data";
    case DropReason::kWrongFile: return "wrong file";
  }
  return "damage";
}

ZmodemHeader MakeHeader(uint8_t type, uint32_t position) {
  ZmodemHeader h{};
  h.type = type;
  for (int i = 0; i < 4; ++i) h.zp[i] = static_cast<uint8_t>(position >> (8 * i));
  return h;
}

uint32_t HeaderPosition(const ZmodemHeader& h) {
  return h.zp[0] | h.zp[1] << 8 | h.zp[2] << 16 | static_cast<uint32_t>(h.zp[3]) << 24;
}

size_t EscapeZdle(const uint8_t* data, size_t count, uint8_t* out) {
  uint8_t last = 0;
  return EscapeInto(data, count, out, last);
}

int SendHeader(Line& line, uint8_t form, const ZmodemHeader& header) {
  uint8_t five[5] = {header.type, header.zp[0], header.zp[1], header.zp[2], header.zp[3]};
  uint8_t out[40];
  size_t n = 0;
  if (form == ZHEX) {
    out[n++] = ZPAD;
    out[n++] = ZPAD;
    out[n++] = ZDLE;
    out[n++] = ZHEX;
    uint16_t crc = Crc16(five, 5);
    uint8_t all[7] = {five[0], five[1], five[2], five[3], five[4], static_cast<uint8_t>(crc >> 8),
                      static_cast<uint8_t>(crc)};
    for (uint8_t b : all) {
      out[n++] = kHexDigits[b >> 4];
      out[n++] = kHexDigits[b & 0x0F];
    }
    out[n++] = 0x0D;
    out[n++] = 0x0A;
    if (header.type != ZACK && header.type != ZFIN) out[n++] = XON;
    return WriteAll(line, out, n);
  }
  uint8_t raw[9];
  std::memcpy(raw, five, 5);
  size_t rawLen = 5;
  if (form == ZBIN32) {
    uint32_t crc = Crc32(five, 5);
    for (int i = 0; i < 4; ++i) raw[rawLen++] = static_cast<uint8_t>(crc >> (8 * i));
  } else {
    uint16_t crc = Crc16(five, 5);
    raw[rawLen++] = static_cast<uint8_t>(crc >> 8);
    raw[rawLen++] = static_cast<uint8_t>(crc);
  }
  out[n++] = ZPAD;
  out[n++] = ZDLE;
  out[n++] = form;
  n += EscapeZdle(raw, rawLen, out + n);
  return WriteAll(line, out, n);
}

int SendSubpacket(Line& line, const uint8_t* data, size_t count, uint8_t frameEnd, bool crc32) {
  // One buffer per thread, grown once: the sender calls this for every block.
  thread_local std::vector<uint8_t> out;
  size_t need = 2 * count + 2 + 8;
  if (out.size() < need) out.resize(need);
  size_t n = EscapeZdle(data, count, out.data());
  out[n++] = ZDLE;
  out[n++] = frameEnd;
  n += AppendCrc(crc32, data, count, frameEnd, out.data() + n);
  return WriteAll(line, out.data(), n);
}

int SendCancel(Line& line) {
  uint8_t cancel[16];
  std::memset(cancel, ZDLE, 8);
  std::memset(cancel + 8, '\b', 8);
  return WriteAll(line, cancel, sizeof cancel);
}

ReceiveOutcome ReceiveFrame(Line& line, Clock& clock, ZmodemHeader* header, Subpacket* sub,
                            ReceiveMode mode, InputRing& ring, FrameLimit limit, DamageReporter* reporter) {
  if (mode == ReceiveMode::kResetRing) {
    ring.readIndex = 0;
    ring.fillCount = 0;
    return ReceiveOutcome::kRingReset;
  }
  FrameParser parser(mode, header, sub, reporter);
  int64_t since = clock.NowMs();  // the call's start, or for a quiet limit the last byte
  ArrivalPace pace(clock);
  for (;;) {
    if (StopRequested()) return ReceiveOutcome::kStopped;
    if (clock.NowMs() - since > limit.ms) {
      parser.TimedOut();
      return ReceiveOutcome::kTimedOut;
    }
    // Keep the unread part at the front, so the ring never has to wrap.
    if (ring.readIndex > kCompactAbove || ring.readIndex == ring.fillCount) {
      uint32_t unread = ring.fillCount - ring.readIndex;
      std::memmove(ring.buffer, ring.buffer + ring.readIndex, unread);
      ring.readIndex = 0;
      ring.fillCount = unread;
    }
    uint32_t room = kInputRingSize - ring.fillCount;
    if (room > 0) {
      uint32_t got = 0;
      line.Read(ring.buffer + ring.fillCount, room, &got);
      ring.fillCount += got;
      if (got > 0 && limit.quiet) since = clock.NowMs();
      pace.Arrived(got);
    }
    if (mode == ReceiveMode::kPeek) return Peek(ring, reporter);
    ReceiveOutcome outcome;
    while (ring.readIndex < ring.fillCount) {
      ring.readIndex += static_cast<uint32_t>(parser.TakeData(ring.buffer + ring.readIndex, ring.fillCount - ring.readIndex));
      if (ring.readIndex == ring.fillCount) break;
      if (parser.Feed(ring.buffer[ring.readIndex++], outcome)) return outcome;
    }
    // Nothing left to read: wait for bytes, or until the limit is reached.
    // The wait ends as soon as bytes arrive, so it need not end earlier.
    const int64_t left = limit.ms - (clock.NowMs() - since) + 1;
    if (line.WaitForInput(static_cast<int>(std::clamp<int64_t>(left, 1, limit.ms + 1))) && parser.InSubpacket())
      pace.Gather();
  }
}

}  // namespace orba
