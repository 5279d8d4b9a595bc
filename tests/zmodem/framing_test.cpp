// The byte layer: escaping, header and subpacket forms, the receive engine's
// modes and outcomes, its time limit and ring, and the file dates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>

#include "protocols/crc.h"
#include "protocols/zmodem_dates.h"
#include "protocols/zmodem_frame.h"
#include "protocols/zmodem_scan.h"
#include "test_lines.h"

using namespace orba;
using zt::B;
using zt::Cat;
using zt::Bytes;

namespace {

Bytes Escaped(const Bytes& in) {
  Bytes out(2 * in.size() + 8);
  out.resize(EscapeZdle(in.data(), in.size(), out.data()));
  return out;
}

Bytes HeaderBytes(uint8_t form, const ZmodemHeader& h) {
  return zt::B(zt::ScriptedLine::WrittenBy([&](Line& l) { SendHeader(l, form, h); }));
}

Bytes SubpacketBytes(const Bytes& data, uint8_t end, bool crc32) {
  return zt::B(zt::ScriptedLine::WrittenBy([&](Line& l) { SendSubpacket(l, data.data(), data.size(), end, crc32); }));
}

struct Receiver {
  zt::FakeClock clock;
  zt::ScriptedLine line{clock};
  std::vector<uint8_t> ringBuffer = std::vector<uint8_t>(kInputRingSize);
  InputRing ring{ringBuffer.data(), 0, 0};
  std::vector<uint8_t> subBuffer = std::vector<uint8_t>(kMaxSubpacket + 1 + 64, 0xEE);
  Subpacket sub{subBuffer.data(), 0, 0};
  ZmodemHeader header{};

  ReceiveOutcome Get(ReceiveMode mode) { return ReceiveFrame(line, clock, &header, &sub, mode, ring); }
  Bytes Data() const { return Bytes(sub.buffer, sub.buffer + sub.length); }
};

}  // namespace

TEST(Escape, TheBytesThatNeedIt) {
  EXPECT_EQ(Escaped({0x18, 0x10, 0x90, 0x11, 0x91, 0x13, 0x93, 0x41}),
            (Bytes{0x18, 0x58, 0x18, 0x50, 0x18, 0xD0, 0x18, 0x51, 0x18, 0xD1, 0x18, 0x53, 0x18, 0xD3, 0x41}));
  // A carriage return is escaped only right after '@' (either parity).
  EXPECT_EQ(Escaped({'@', 0x0D, 0x0D, 0xC0, 0x8D, 'x', 0x0D}),
            (Bytes{'@', 0x18, 0x4D, 0x0D, 0xC0, 0x18, 0xCD, 'x', 0x0D}));
  // Each call starts afresh: a CR first is not escaped.
  EXPECT_EQ(Escaped({0x0D}), (Bytes{0x0D}));
}

TEST(SendHeader, HexZrqinitIsTheTwentyOneBytes) {
  Bytes expect{0x2A, 0x2A, 0x18, 0x42};
  for (int i = 0; i < 14; ++i) expect.push_back(0x30);
  for (uint8_t b : {0x0D, 0x0A, 0x11}) expect.push_back(b);
  EXPECT_EQ(HeaderBytes(ZHEX, MakeHeader(ZRQINIT)), expect);
  // ZACK and ZFIN go without the XON.
  EXPECT_EQ(HeaderBytes(ZHEX, MakeHeader(ZFIN)).size(), 20u);
  EXPECT_EQ(HeaderBytes(ZHEX, MakeHeader(ZACK, 5)).size(), 20u);
}

TEST(SendHeader, BinaryFormsCarryTheirCrcEscaped) {
  ZmodemHeader h = MakeHeader(ZDATA, 0x00180D40);  // a ZDLE among the position bytes
  Bytes five{ZDATA, 0x40, 0x0D, 0x18, 0x00};
  uint16_t c16 = Crc16(five.data(), 5);
  Bytes raw16 = five;
  raw16.push_back(static_cast<uint8_t>(c16 >> 8));
  raw16.push_back(static_cast<uint8_t>(c16));
  EXPECT_EQ(HeaderBytes(ZBIN, h), Cat({{'*', 0x18, 'A'}, Escaped(raw16)}));
  uint32_t c32 = Crc32(five.data(), 5);
  Bytes raw32 = five;
  for (int i = 0; i < 4; ++i) raw32.push_back(static_cast<uint8_t>(c32 >> (8 * i)));
  EXPECT_EQ(HeaderBytes(ZBIN32, h), Cat({{'*', 0x18, 'C'}, Escaped(raw32)}));
  // '@' then CR inside the header: the CR is escaped.
  EXPECT_EQ(Escaped(raw16)[2], 0x18);
}

TEST(SendSubpacket, CrcCoversTheFrameEnd) {
  Bytes data = B("ab");
  Bytes withEnd{'a', 'b', ZCRCW};
  uint16_t c = Crc16(withEnd.data(), withEnd.size());
  EXPECT_EQ(SubpacketBytes(data, ZCRCW, false),
            Cat({{'a', 'b', 0x18, 'k'}, Escaped({static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)})}));
}

TEST(ReceiveFrame, HeadersOfEveryFormRoundTrip) {
  for (uint8_t form : {ZBIN, ZHEX, ZBIN32}) {
    Receiver r;
    ZmodemHeader sent{0, ZRPOS, {0x18, 0x11, 0x0D, 0xFF}};
    r.line.Now(HeaderBytes(form, sent));
    ASSERT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kHeaderGood) << form;
    EXPECT_EQ(r.header.format, form);
    EXPECT_EQ(r.header.type, ZRPOS);
    EXPECT_EQ(HeaderPosition(r.header), 0xFF0D1118u);
  }
}

TEST(ReceiveFrame, WrongCrcGivesHeaderBadWithTheValuesReceived) {
  Receiver r;
  Bytes h = HeaderBytes(ZBIN32, MakeHeader(ZFILE, 7));
  h[h.size() - 1] ^= 0x01;
  r.line.Now(h);
  EXPECT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kHeaderBad);
  EXPECT_EQ(r.header.type, ZFILE);
  EXPECT_EQ(HeaderPosition(r.header), 7u);
}

TEST(ReceiveFrame, HexHeaderEndsAtTheLineFeed) {
  Bytes h = HeaderBytes(ZHEX, MakeHeader(ZRINIT));
  Bytes noEnd(h.begin(), h.end() - 2);  // without LF and XON
  {
    Receiver r;
    r.line.Now(noEnd);
    EXPECT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kTimedOut);
  }
  {
    // Other bytes before the line end are passed over; the peers' usual end,
    // CR and 0x8A, completes it as well as CR LF.
    Receiver r;
    r.line.Now(Cat({noEnd, {'x'}}));
    r.line.At(5000, {0x8A});
    EXPECT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kHeaderGood);
    EXPECT_EQ(r.clock.NowMs(), 5000);
  }
}

TEST(ReceiveFrame, FlowControlBytesInsideAHeaderAreIgnored) {
  Bytes h = HeaderBytes(ZHEX, MakeHeader(ZDATA, 0x1234));
  Bytes noisy;
  for (size_t i = 0; i < h.size(); ++i) {
    noisy.push_back(h[i]);
    if (i > 3) noisy.push_back(i % 2 ? XON : 0x93);
  }
  Receiver r;
  r.line.Now(noisy);
  EXPECT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kHeaderGood);
  EXPECT_EQ(HeaderPosition(r.header), 0x1234u);
}

TEST(ReceiveFrame, CancelNeedsFiveInARow) {
  Receiver r;
  r.line.Now({0x18, 0x18, 0x18, 0x18, 'x'});
  r.line.Now(HeaderBytes(ZHEX, MakeHeader(ZFIN)));
  EXPECT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kHeaderGood);
  r.line.Now({0x18, 0x18, 0x18, 0x18, 0x18});
  EXPECT_EQ(r.Get(ReceiveMode::kSubpacket32), ReceiveOutcome::kCancelled);
}

TEST(ReceiveFrame, XYRequestOnlyBeforeAHeaderStarts) {
  for (uint8_t c : {uint8_t{'C'}, uint8_t{'G'}, NAK}) {
    Receiver r;
    r.line.Now({'x', c});
    EXPECT_EQ(r.Get(ReceiveMode::kFirstHeader), ReceiveOutcome::kXYRequested);
  }
  // Inside a binary header 'C' is just a byte; in Header mode it is noise.
  Receiver r;
  r.line.Now(HeaderBytes(ZBIN, ZmodemHeader{0, ZRINIT, {'C', 'G', NAK, 0}}));
  EXPECT_EQ(r.Get(ReceiveMode::kFirstHeader), ReceiveOutcome::kHeaderGood);
  r.line.Now(Cat({{'C'}, HeaderBytes(ZHEX, MakeHeader(ZFIN))}));
  EXPECT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kHeaderGood);
}

TEST(ReceiveFrame, SubpacketsOfBothCrcsAndEveryFrameEnd) {
  Bytes data;
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<uint8_t>(i * 7));
  for (bool crc32 : {false, true}) {
    for (uint8_t end : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}) {
      Receiver r;
      r.line.Now(SubpacketBytes(data, end, crc32));
      ASSERT_EQ(r.Get(crc32 ? ReceiveMode::kSubpacket32 : ReceiveMode::kSubpacket16), ReceiveOutcome::kDataGood);
      EXPECT_EQ(r.Data(), data);
      EXPECT_EQ(r.sub.frameEnd, end);
      EXPECT_EQ(r.sub.buffer[r.sub.length], end);
      Bytes bad = SubpacketBytes(data, end, crc32);
      bad[10] ^= 0x04;
      r.line.Now(bad);
      EXPECT_EQ(r.Get(crc32 ? ReceiveMode::kSubpacket32 : ReceiveMode::kSubpacket16), ReceiveOutcome::kDataBad);
    }
  }
}

// Data that looks like a header start ('*' and an escaped 0x01 to 0x03, as
// senders that escape control characters send it, or a whole hex header)
// is data: only ZDLE and a frame end finish a subpacket.  The header after
// it stays in the ring.
TEST(ReceiveFrame, InsideASubpacketOnlyAFrameEndEndsIt) {
  Bytes hex = HeaderBytes(ZHEX, MakeHeader(ZRINIT));
  Bytes wire = Cat({{'*', 0x18, 'A', '*', 0x18, 'B', '*', '*', 0x18, 'C'}, hex});
  // The hex header's ZDLE 'B' is an escaped 0x02; its XON is flow control.
  Bytes data = Cat({{'*', 0x01, '*', 0x02, '*', '*', 0x03, '*', '*', 0x02}, {hex.begin() + 4, hex.end() - 1}});
  Bytes withEnd = Cat({data, {ZCRCE}});
  uint32_t crc = Crc32(withEnd.data(), withEnd.size());
  Bytes crcBytes;
  for (int i = 0; i < 4; ++i) crcBytes.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  Receiver r;
  r.line.Now(Cat({wire, {0x18, ZCRCE}, Escaped(crcBytes), HeaderBytes(ZHEX, MakeHeader(ZEOF, 4))}));
  ASSERT_EQ(r.Get(ReceiveMode::kSubpacket32), ReceiveOutcome::kDataGood);
  EXPECT_EQ(r.Data(), data);
  EXPECT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kHeaderGood);
  EXPECT_EQ(r.header.type, ZEOF);
}

// Subpackets of every kind of content and length come back as they went,
// whole or in pieces that end anywhere (an escape split from its byte).
TEST(ReceiveFrame, SubpacketsOfAnyContentComeBackAsTheyWent) {
  std::mt19937 gen(31);
  const uint8_t escapes[] = {0x18, 0x10, 0x90, 0x11, 0x91, 0x13, 0x93, 0x0D, 0x8D, '@', 0xC0, 'l', 'm', 0x7F, 0xFF};
  for (int round = 0; round < 300; ++round) {
    size_t length = round < 40 ? static_cast<size_t>(round) : gen() % (kMaxSubpacket + 1);
    Bytes data(length);
    const int mix = round % 3;  // random, escape-heavy, long plain runs with a few escapes
    for (auto& c : data) {
      c = static_cast<uint8_t>(gen());
      if (mix == 1 || (mix == 2 && c < 8)) c = escapes[gen() % sizeof escapes];
      else if (mix == 2) c = 'a' + c % 26;
    }
    const bool crc32 = round % 2 == 0;
    Bytes wire = SubpacketBytes(data, ZCRCG, crc32);
    Receiver r;
    for (size_t at = 0, piece = 1 + gen() % 64; at < wire.size(); at += piece, piece = 1 + gen() % 3000)
      r.line.At(static_cast<int64_t>(at), Bytes(wire.begin() + at, wire.begin() + std::min(wire.size(), at + piece)));
    ASSERT_EQ(r.Get(crc32 ? ReceiveMode::kSubpacket32 : ReceiveMode::kSubpacket16), ReceiveOutcome::kDataGood) << round;
    ASSERT_EQ(r.Data(), data) << round;
    EXPECT_EQ(r.sub.dataCrc, Crc32(data.data(), data.size())) << round;
  }
}

// The vector scans, and the word-at-a-time ones that stand in for them on
// other processors, stop where the byte-by-byte definitions do.
TEST(Scan, EveryWayStopsAtTheFirstByteOfItsSet) {
  auto receiveStop = [](uint8_t c) { return c == 0x18 || c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93; };
  auto sendStop = [&](uint8_t c) { return receiveStop(c) || c == 0x10 || c == 0x90 || c == 0x0D || c == 0x8D; };
  std::mt19937 gen(32);
  const uint8_t nearby[] = {0x18, 0x98, 0x10, 0x90, 0x11, 0x91, 0x12, 0x92, 0x13, 0x93, 0x0D, 0x8D, 0x0C, 0x1D};
  Bytes buffer(200);
  for (int round = 0; round < 20000; ++round) {
    const size_t offset = gen() % 8, n = gen() % 150;
    for (auto& c : buffer) c = static_cast<uint8_t>(0x20 + gen() % 0x5F);
    for (int k = gen() % 3; k > 0; --k) buffer[offset + gen() % (n + 1)] = nearby[gen() % sizeof nearby];
    const uint8_t* p = buffer.data() + offset;
    size_t receive = 0, send = 0;
    while (receive < n && !receiveStop(p[receive])) ++receive;
    while (send < n && !sendStop(p[send])) ++send;
    ASSERT_EQ(ReceivedPlainRun(p, n), receive) << round;
    ASSERT_EQ(ReceivedPlainRunPortable(p, n), receive) << round;
    ASSERT_EQ(SendPlainRun(p, n), send) << round;
    ASSERT_EQ(SendPlainRunPortable(p, n), send) << round;
  }
}

TEST(ReceiveFrame, OverlongSubpacketIsRefusedWithinTheBuffer) {
  Receiver r;
  Bytes data(9000, 'z');
  r.line.Now(SubpacketBytes(data, ZCRCG, true));
  EXPECT_EQ(r.Get(ReceiveMode::kSubpacket32), ReceiveOutcome::kDataBad);
  EXPECT_LE(r.sub.length, kMaxSubpacket);
  for (size_t i = kMaxSubpacket + 1; i < r.subBuffer.size(); ++i) ASSERT_EQ(r.subBuffer[i], 0xEE);
}

// What the engine passes over is reported with its size and why; flow
// control is not damage.
TEST(ReceiveFrame, ReportsWhatItDropsAndWhy) {
  using Drops = std::vector<std::pair<size_t, DropReason>>;
  struct Recorder : DamageReporter {
    void Dropped(size_t bytes, DropReason reason) override { drops.emplace_back(bytes, reason); }
    Drops drops;
  };
  Bytes header = HeaderBytes(ZBIN32, MakeHeader(ZRPOS, 77));
  Bytes badHeader = header;
  badHeader.back() ^= 0x01;
  Bytes sub = SubpacketBytes(B("data"), ZCRCG, true);
  Bytes badSub = sub;
  badSub[1] ^= 0x01;
  Bytes hex = HeaderBytes(ZHEX, MakeHeader(ZACK));  // ends with CR LF, no XON
  struct Case {
    const char* what;
    Bytes bytes;
    ReceiveMode mode;
    ReceiveOutcome outcome;
    Drops drops;
  } cases[] = {
      {"noise before a header", Cat({B("rz\r"), {XON}, header}), ReceiveMode::kHeader, ReceiveOutcome::kHeaderGood,
       {{3, DropReason::kNoise}}},
      {"a header with a wrong CRC", Cat({B("xy"), badHeader}), ReceiveMode::kHeader, ReceiveOutcome::kHeaderBad,
       {{2, DropReason::kNoise}, {badHeader.size(), DropReason::kBadCrc}}},
      {"a clean hex header", Cat({{XON}, hex}), ReceiveMode::kHeader, ReceiveOutcome::kHeaderGood, {}},
      {"a subpacket with a wrong CRC", badSub, ReceiveMode::kSubpacket32, ReceiveOutcome::kDataBad,
       {{badSub.size(), DropReason::kBadCrc}}},
      {"an overlong subpacket", Bytes(kMaxSubpacket + 1, 'z'), ReceiveMode::kSubpacket16, ReceiveOutcome::kDataBad,
       {{kMaxSubpacket + 1, DropReason::kOverlong}}},
      {"a header cut short", Cat({B(".."), {header.begin(), header.begin() + 5}}), ReceiveMode::kHeader,
       ReceiveOutcome::kTimedOut, {{7, DropReason::kIncomplete}}},
      {"noise and nothing else", B("noise"), ReceiveMode::kFirstHeader, ReceiveOutcome::kTimedOut,
       {{5, DropReason::kNoise}}},
      {"noise before a pending header", Cat({B("abc"), {XON}, header}), ReceiveMode::kPeek,
       ReceiveOutcome::kHeaderPending, {{3, DropReason::kNoise}}},
  };
  for (const Case& c : cases) {
    Receiver r;
    Recorder recorder;
    r.line.Now(c.bytes);
    EXPECT_EQ(ReceiveFrame(r.line, r.clock, &r.header, &r.sub, c.mode, r.ring, 1000, &recorder), c.outcome)
        << c.what;
    EXPECT_EQ(recorder.drops, c.drops) << c.what;
  }
}

TEST(ReceiveFrame, SixtySecondsCountFromTheCallsStart) {
  Receiver r;
  for (int t = 1000; t <= 90000; t += 1000) r.line.At(t, {'.'});  // a byte every second, never a header
  EXPECT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kTimedOut);
  EXPECT_GT(r.clock.NowMs(), 60000);
  EXPECT_LE(r.clock.NowMs(), 61000);
}

// With nothing to read the engine waits once, for bytes or until its limit:
// a header that comes late ends the wait when it arrives, none at all ends
// it at the limit; a quiet limit counts from the last byte.
TEST(ReceiveFrame, WaitsForBytesOrTheLimitWithoutWakingInBetween) {
  {
    Receiver r;
    r.line.At(7000, HeaderBytes(ZHEX, MakeHeader(ZFIN)));
    EXPECT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kHeaderGood);
    EXPECT_EQ(r.clock.NowMs(), 7000);
    EXPECT_EQ(r.line.waits.size(), 1u);
  }
  {
    Receiver r;
    EXPECT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kTimedOut);
    EXPECT_EQ(r.clock.NowMs(), kFrameTimeoutMs + 1);
    EXPECT_EQ(r.line.waits.size(), 1u);
  }
  {
    Receiver r;
    r.line.At(4000, B(".."));
    EXPECT_EQ(ReceiveFrame(r.line, r.clock, &r.header, &r.sub, ReceiveMode::kHeader, r.ring, FrameLimit::Quiet(5000)),
              ReceiveOutcome::kTimedOut);
    EXPECT_EQ(r.clock.NowMs(), 4000 + 5000 + 1);
  }
}

TEST(ReceiveFrame, PeekNeverWaitsAndKeepsTheHeader) {
  Receiver r;
  EXPECT_EQ(r.Get(ReceiveMode::kPeek), ReceiveOutcome::kNoHeaderPending);
  r.line.Now(Cat({B("noise*"), HeaderBytes(ZHEX, MakeHeader(ZRPOS, 9))}));
  EXPECT_EQ(r.Get(ReceiveMode::kPeek), ReceiveOutcome::kHeaderPending);
  EXPECT_EQ(r.Get(ReceiveMode::kPeek), ReceiveOutcome::kHeaderPending);
  EXPECT_TRUE(r.line.waits.empty());
  EXPECT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kHeaderGood);
  EXPECT_EQ(HeaderPosition(r.header), 9u);
}

TEST(ReceiveFrame, RingMovesItsUnreadPartToTheFront) {
  Receiver r;
  Bytes second = HeaderBytes(ZHEX, MakeHeader(ZEOF, 2));
  r.line.Now(Cat({Bytes(kInputRingSize / 2 + 1000, '.'), HeaderBytes(ZHEX, MakeHeader(ZEOF, 1)), second, B("rest")}));
  ASSERT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kHeaderGood);
  EXPECT_GT(r.ring.readIndex, kInputRingSize / 2);
  ASSERT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kHeaderGood);
  EXPECT_EQ(HeaderPosition(r.header), 2u);
  // Unread were the first header's XON, the second header and "rest".
  EXPECT_EQ(r.ring.readIndex, second.size());
  EXPECT_EQ(r.ring.fillCount, 1 + second.size() + 4);
  EXPECT_EQ(r.Get(ReceiveMode::kResetRing), ReceiveOutcome::kRingReset);
  EXPECT_EQ(r.ring.fillCount, 0);
}

TEST(ReceiveFrame, RingNeverFillsBeyondItsSize) {
  Receiver r;
  Bytes flood(3 * kInputRingSize, '.');
  Bytes h = HeaderBytes(ZHEX, MakeHeader(ZFIN));
  r.line.Now(Cat({flood, h}));
  EXPECT_EQ(r.Get(ReceiveMode::kHeader), ReceiveOutcome::kHeaderGood);
  EXPECT_LE(r.ring.fillCount, kInputRingSize);
}

TEST(FileDates, PackedFormAndSecondsConvertBothWays) {
  // 2005-03-04 05:06:08 UTC
  const int64_t t = 1109912768;
  PackedDate p = SecondsToPacked(t);
  EXPECT_EQ(p.date, (25 << 9) | (3 << 5) | 4);
  EXPECT_EQ(p.time, (5 << 11) | (6 << 5) | 4);
  EXPECT_EQ(PackedToSeconds(p.date, p.time), t);
  // An odd second is rounded down.
  EXPECT_EQ(PackedToSeconds(SecondsToPacked(t + 1).date, SecondsToPacked(t + 1).time), t);
  // The first and the last date the packed form holds.
  EXPECT_EQ(PackedToSeconds(SecondsToPacked(0).date, SecondsToPacked(0).time), 315532800);
  EXPECT_EQ(SecondsToPacked(INT64_C(9999999999)).date >> 9, 127);
}

TEST(FileDates, TextIsDayMonthYearLess1900) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FileDateText(1109912769), "4.3.105 05:06:08");
  EXPECT_EQ(FileDateText(820454400 + 3600 * 13 + 61), "1.1.96 13:01:00");
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(Crc32, StepsAndPartsAgreeWithTheBitwiseDefinition) {
  auto bitwise = [](const Bytes& d) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : d) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
  };
  // Past 64 bytes the carry-less multiplication takes over where there is one.
  Bytes all = zt::Bytes(300);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t len = 0; len <= all.size(); ++len) {
    Bytes d(all.begin(), all.begin() + len);
    ASSERT_EQ(Crc32(d.data(), d.size()), bitwise(d)) << len;
    // Continued in two parts, split anywhere.
    size_t cut = len / 3;
    uint32_t c = Crc32Update(0xFFFFFFFFu, d.data(), cut);
    ASSERT_EQ(~Crc32Update(c, d.data() + cut, len - cut), bitwise(d)) << len;
    // And from the two parts' own values, and without machine instructions.
    ASSERT_EQ(Crc32Combine(Crc32(d.data(), cut), Crc32(d.data() + cut, len - cut), len - cut), bitwise(d)) << len;
    ASSERT_EQ(~Crc32UpdatePortable(0xFFFFFFFFu, d.data(), len), bitwise(d)) << len;
  }
  Bytes big(100003);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * i + 7);
  EXPECT_EQ(Crc32Update(0x12345678u, big.data() + 3, big.size() - 3),
            Crc32UpdatePortable(0x12345678u, big.data() + 3, big.size() - 3));
}
