// The sender against a scripted receiver: the offer, block sizes, the
// answers it follows, and how each file ends up in the list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>
#include <thread>

#include "peer.h"
#include "platform/fixed_text.h"
#include "platform/worker.h"
#include "protocols/crc.h"
#include "protocols/zmodem_sender.h"
#include "test_files.h"

using namespace orba;
using namespace zt;

namespace {

constexpr uint8_t kCaps = CANFDX | CANOVIO | CANFC32;

struct SenderRun {
  TempDir dir;
  MemoryLinePair pair;
  FakeClock clock;
  RecordingSink sink;
  FileEntry files[kMaxFiles]{};
  std::vector<uint8_t> ring = std::vector<uint8_t>(kInputRingSize);
  TransferArea area{};
  Peer peer{pair.b};
  std::jthread worker;

  void Add(const std::string& name, const Bytes& data, int64_t mtime = 1600000000) {
    for (auto& f : files) {
      if (f.path[0]) continue;
      if (!name.empty() && name[0] == '/') {
        CopyText(f.path, name);
      } else {
        WriteFile(dir.File(name), data, mtime);
        CopyText(f.path, dir.File(name));
      }
      return;
    }
  }
  void Start(uint8_t blockMode = 1) {
    area.fileList = files;
    area.input.buffer = ring.data();
    area.blockMode = blockMode;
    worker = StartWorker([this](std::stop_token) { RunZmodemSender(pair.a, area, clock, sink); });
    peer.Expect(ZRQINIT);
  }
  // ZRINIT, and the offer that follows it.
  std::string Invite() {
    peer.Header(ZHEX, ZmodemHeader{0, ZRINIT, {0, 0, 0, kCaps}});
    return ExpectOffer();
  }
  std::string ExpectOffer() {
    ZmodemHeader h = peer.Expect(ZFILE);
    EXPECT_EQ(h.format, ZBIN32);
    EXPECT_EQ(peer.Next(ReceiveMode::kSubpacket32), ReceiveOutcome::kDataGood);
    EXPECT_EQ(peer.sub.frameEnd, ZCRCW);
    Bytes d = peer.Data();
    return std::string(d.begin(), d.end());
  }
  // After a ZRPOS: the ZDATA, then subpackets up to the file's end, through
  // the new frames the sender starts on the way (each at its position).
  // Calls `each` per subpacket (its length); returns the data.  The header
  // after the last frame (ZEOF) is left for EndOfFile.
  Bytes Stream(uint32_t from, const std::function<bool(size_t)>& each = nullptr) {
    EXPECT_EQ(HeaderPosition(peer.Expect(ZDATA)), from);
    frames = {from};
    Bytes all;
    for (;;) {
      EXPECT_EQ(peer.Next(ReceiveMode::kSubpacket32), ReceiveOutcome::kDataGood);
      Bytes d = peer.Data();
      all.insert(all.end(), d.begin(), d.end());
      clock.Advance(100);
      if (peer.sub.frameEnd == ZCRCE) {
        EXPECT_EQ(peer.Next(ReceiveMode::kHeader), ReceiveOutcome::kHeaderGood);
        if (peer.header.type != ZDATA) return all;
        EXPECT_EQ(HeaderPosition(peer.header), from + all.size());
        frames.push_back(HeaderPosition(peer.header));
      }
      if (each && !each(d.size())) return all;
    }
  }
  // The header that ended the stream: ZEOF with the file's size.
  uint32_t EndOfFile() {
    EXPECT_EQ(peer.header.type, ZEOF);
    return HeaderPosition(peer.header);
  }
  void Finish() {
    peer.Expect(ZFIN);
    peer.Hex(ZFIN);
    worker.join();
  }

  std::vector<uint32_t> frames;  // where the frames of the last Stream began
};

}  // namespace

TEST(Sender, OffersTheFileAndSendsItWhole) {
  SenderRun run;
  Bytes data = RandomBytes(30000, 1);
  run.Add("Mail.PKT", data, 1600000001);
  run.Start();
  EXPECT_EQ(run.Invite(), std::string("mail.pkt\0" "30000 13727410001\0", 27));
  run.peer.Hex(ZRPOS, 0);
  EXPECT_EQ(run.Stream(0), data);
  EXPECT_EQ(run.EndOfFile(), 30000u);
  run.peer.Header(ZHEX, ZmodemHeader{0, ZRINIT, {0, 0, 0, kCaps}});
  run.Finish();
  EXPECT_EQ(run.files[0].sent, 1);
  EXPECT_EQ(std::string(run.area.lastFile.path), run.files[0].path);
  EXPECT_EQ(run.sink.filesDone, std::vector<TransferDirection>{TransferDirection::kSending});
  EXPECT_EQ(run.sink.results, std::vector<int>{100});
  EXPECT_TRUE(run.sink.Saw("File sent&closed"));
  EXPECT_EQ(run.sink.fields[kFieldCrc], "CRC-32");
}

// Rate and time come from milliseconds: a file done in less than a second
// has both, and a second begun shows as whole.
TEST(TransferTimes, RateAndTimeFromMilliseconds) {
  struct Case {
    uint64_t bytes;
    int64_t ms;
    uint32_t cps;
    const char* time;
  } cases[] = {{2000, 400, 5000, "00:01"},
               {2000, 0, 2000000, "00:00"},
               {8000, 1000, 8000, "00:01"},
               {8000, 1001, 7992, "00:02"},
               {1u << 20, 61500, 17050, "01:02"},
               {0, 250, 0, "00:01"},
               {uint64_t{1} << 40, 1, UINT32_MAX, "00:01"}};
  for (const Case& c : cases) {
    EXPECT_EQ(TransferCps(c.bytes, c.ms), c.cps) << c.bytes << " in " << c.ms;
    EXPECT_EQ(ElapsedTimeText(c.ms), c.time) << c.ms;
  }
}

TEST(Sender, FileDoneInLessThanASecondHasItsRate) {
  SenderRun run;
  Bytes data = RandomBytes(2000, 5);
  run.Add("small", data);
  run.Start();
  run.Invite();
  run.peer.Hex(ZRPOS, 0);
  EXPECT_EQ(run.Stream(0), data);  // a few subpackets, 100 ms each
  run.peer.Header(ZHEX, ZmodemHeader{0, ZRINIT, {0, 0, 0, kCaps}});
  run.Finish();
  EXPECT_GT(run.files[0].cps, 2000u);
  EXPECT_EQ(run.area.lastFile.cps, run.files[0].cps);
  EXPECT_NE(run.sink.fields[kFieldCps], "0");
}

// A long stream is cut into frames (ZCRCE, ZDATA with the position) at
// least every 32 KiB, so the receiver can check its count on the way.
TEST(Sender, StartsAFrameAtLeastEvery32KiB) {
  SenderRun run;
  Bytes data = RandomBytes(200000, 22);
  run.Add("long", data);
  run.Start();
  run.Invite();
  run.peer.Hex(ZRPOS, 0);
  EXPECT_EQ(run.Stream(0), data);
  EXPECT_EQ(run.EndOfFile(), 200000u);
  run.frames.push_back(200000);
  for (size_t i = 1; i < run.frames.size(); ++i) EXPECT_LE(run.frames[i] - run.frames[i - 1], 32768u + 8192u) << i;
  EXPECT_GE(run.frames.size(), 200000u / (32768 + 8192));
  run.worker.request_stop();
}

// The sender answers a request for its file's Crc32 (of all of it, or of
// its first bytes).  It refuses a position beyond the file's end, and a
// file that shrinks while it is sent: it ends the batch with the cancel
// sequence, the file not sent.
TEST(Sender, AnswersCrcRequestsAndRefusesWhatItCannotSendWhole) {
  SenderRun run;
  Bytes data = RandomBytes(20000, 23);
  run.Add("f.pkt", data);
  run.Start();
  run.Invite();
  for (uint32_t count : {0u, 1000u}) {
    run.peer.Hex(ZCRC, count);
    const size_t n = count == 0 ? data.size() : count;
    EXPECT_EQ(HeaderPosition(run.peer.Expect(ZCRC)), Crc32(data.data(), n)) << count;
  }
  run.peer.Hex(ZRPOS, 20001);
  while (run.peer.Next(ReceiveMode::kHeader) != ReceiveOutcome::kCancelled) {
  }
  run.worker.join();
  EXPECT_TRUE(run.sink.Saw("ZRPOS beyond the end of the file (20001)"));
  EXPECT_EQ(run.files[0].sent, 0);
  EXPECT_EQ(run.sink.results, std::vector<int>{kTransferResultAbort});

  SenderRun shrinking;
  shrinking.Add("log.txt", RandomBytes(100000, 24));
  shrinking.pair.ab->capacity = 1024;  // the sender stays a block or two ahead
  shrinking.Start();
  shrinking.Invite();
  shrinking.peer.Hex(ZRPOS, 0);
  shrinking.peer.Expect(ZDATA);
  ASSERT_EQ(truncate(shrinking.files[0].path, 600), 0);
  while (shrinking.peer.Next(ReceiveMode::kHeader) != ReceiveOutcome::kCancelled) {
  }
  shrinking.worker.join();
  EXPECT_TRUE(shrinking.sink.Saw("Cancel sent"));
  EXPECT_EQ(shrinking.files[0].sent, 0);
}

// 512 after the first ZRPOS; doubled every sixth block while the throughput
// allows it; halved on every ZRPOS down to 64; never beyond the mode's limit.
TEST(Sender, BlockSizeFollowsThroughputAndPositionRequests) {
  for (uint8_t mode : {uint8_t{1}, uint8_t{0}}) {
    SenderRun run;
    Bytes data = RandomBytes(400000, 2);
    run.Add("big", data);
    run.pair.ab->capacity = 1024;  // the sender stays about a block ahead of the clock
    run.Start(mode);
    run.Invite();
    run.peer.Hex(ZRPOS, 0);
    std::vector<size_t> sizes;
    run.Stream(0, [&](size_t n) {
      sizes.push_back(n);
      return sizes.size() < 60;
    });
    ASSERT_EQ(sizes.size(), 60u);
    EXPECT_EQ(sizes[0], 512u);
    size_t limit = mode == 1 ? 8192 : 1024;
    for (size_t i = 1; i < sizes.size(); ++i) {
      EXPECT_TRUE(sizes[i] == sizes[i - 1] || sizes[i] == 2 * sizes[i - 1]) << i;
      EXPECT_LE(sizes[i], limit);
    }
    EXPECT_EQ(sizes.back(), limit);
    // Position requests halve the block, not below 64.  The clock jumps so
    // far that the throughput no longer lets the block grow back meanwhile.
    run.clock.Advance(INT64_C(1) << 40);
    size_t expect = limit;
    for (int k = 0; k < 7; ++k) {
      uint32_t at = 1000u + static_cast<uint32_t>(k);
      run.peer.Hex(ZRPOS, at);
      // Skip what was under way (frames, a ZEOF) up to the ZDATA answering it.
      while (run.peer.Next(ReceiveMode::kHeader) != ReceiveOutcome::kHeaderGood || run.peer.header.type != ZDATA ||
             HeaderPosition(run.peer.header) != at) {
      }
      ASSERT_EQ(run.peer.Next(ReceiveMode::kSubpacket32), ReceiveOutcome::kDataGood);
      expect = std::max<size_t>(expect / 2, 64);
      EXPECT_EQ(run.peer.sub.length, expect);
      EXPECT_EQ(run.peer.Data(), Bytes(data.begin() + at, data.begin() + at + expect));
    }
    run.worker.request_stop();
  }
}

TEST(Sender, EmptyAndBlockSizedFilesEndWithTheirLastSubpacket) {
  SenderRun run;
  run.Add("empty", {});
  run.Add("exact", RandomBytes(512, 3));
  run.Start();
  run.Invite();
  run.peer.Hex(ZRPOS, 0);
  EXPECT_EQ(run.Stream(0), Bytes{});
  EXPECT_EQ(run.EndOfFile(), 0u);
  std::string offer = run.Invite();
  EXPECT_EQ(offer.substr(0, 6), std::string("exact\0", 6));
  run.peer.Hex(ZRPOS, 0);
  EXPECT_EQ(run.Stream(0).size(), 512u);  // one block, ended by ZCRCE
  EXPECT_EQ(run.EndOfFile(), 512u);
  // A ZRPOS after the ZEOF: the receiver missed data; it is sent again.
  run.peer.Hex(ZRPOS, 100);
  EXPECT_EQ(run.Stream(100).size(), 412u);
  run.EndOfFile();
  run.peer.Header(ZHEX, ZmodemHeader{0, ZRINIT, {0, 0, 0, kCaps}});
  run.Finish();
  EXPECT_EQ(run.files[0].sent, 1);
  EXPECT_EQ(run.files[1].sent, 1);
}

TEST(Sender, SkippedMissingAndChallenged) {
  SenderRun run;
  run.Add("/nonexistent/dir/FILE.PKT", {});
  run.Add("skipped", B("x"));
  run.Start();
  // A challenge is answered with its own four bytes.
  run.peer.Header(ZHEX, ZmodemHeader{0, ZCHALLENGE, {1, 2, 3, 4}});
  ZmodemHeader ack = run.peer.Expect(ZACK);
  EXPECT_EQ(HeaderPosition(ack), 0x04030201u);
  std::string offer = run.Invite();
  EXPECT_EQ(offer.substr(0, 8), std::string("skipped\0", 8));
  run.peer.Hex(ZSKIP);
  run.Finish();
  EXPECT_EQ(run.files[0].sent, 1);  // could not be opened: done with
  EXPECT_EQ(run.files[0].flags, 0);
  EXPECT_EQ(run.files[1].sent, 0);  // skipped: stays to be sent
  EXPECT_TRUE(run.sink.Saw("Open error:/nonexistent/dir/FILE.PKT"));
  EXPECT_TRUE(run.sink.filesDone.empty());
}

TEST(Sender, EmptyListGoesStraightToZfin) {
  SenderRun run;
  run.Start();
  run.peer.Header(ZHEX, ZmodemHeader{0, ZRINIT, {0, 0, 0, kCaps}});
  run.Finish();
  EXPECT_EQ(run.sink.results, std::vector<int>{100});
}

TEST(Sender, XYRequestEndsWithoutZfin) {
  SenderRun run;
  run.Add("f", B("data"));
  run.Start();
  uint32_t w;
  run.pair.b.Write("C", 1, &w);
  run.worker.join();
  EXPECT_TRUE(run.sink.Saw("X/Y-Modem requested"));
  EXPECT_FALSE(run.sink.Saw("ZFIN sent"));
  EXPECT_EQ(run.sink.results, std::vector<int>{kTransferResultAbort});
  EXPECT_EQ(run.files[0].sent, 0);
}

// Once the receiver has answered, a 'C', 'G' or NAK is noise: the file just
// sent is confirmed by the ZRINIT after it, and the next one is offered.
TEST(Sender, NoiseAfterTheEndOfAFileIsNoXYRequest) {
  SenderRun run;
  run.Add("first", B("one"));
  run.Add("second", B("two"));
  run.Start();
  run.Invite();
  run.peer.Hex(ZRPOS, 0);
  EXPECT_EQ(run.Stream(0), B("one"));
  run.EndOfFile();
  uint32_t w;
  run.pair.b.Write("CG\x15", 3, &w);
  EXPECT_EQ(run.Invite().substr(0, 7), std::string("second\0", 7));
  run.peer.Hex(ZRPOS, 0);
  EXPECT_EQ(run.Stream(0), B("two"));
  run.EndOfFile();
  run.peer.Header(ZHEX, ZmodemHeader{0, ZRINIT, {0, 0, 0, kCaps}});
  run.Finish();
  EXPECT_EQ(run.files[0].sent, 1);
  EXPECT_EQ(run.files[1].sent, 1);
  EXPECT_EQ(run.sink.results, std::vector<int>{kTransferResultDone});
}

// A modem whose call dropped says so ("NO CARRIER", with its 'C'): that is
// the line's end, not a request for X/Ymodem.
TEST(Sender, NoCarrierFromTheModemIsCarrierLost) {
  SenderRun run;
  run.Add("f", B("data"));
  run.Start();
  run.pair.b.Hangup(B("\r\nNO CARRIER\r\n"));
  run.worker.join();
  EXPECT_EQ(run.sink.results, std::vector<int>{kTransferResultCarrierLost});
  EXPECT_EQ(run.files[0].sent, 0);
}

// An invitation after the offer: repeated at once when it is the receiver's
// first one arriving late (an answer follows), re-offered when nothing does.
TEST(Sender, InvitationAfterTheOfferRepeatsItOnlyWhenNothingFollows) {
  SenderRun run;
  run.Add("f.pkt", B("hello"));
  run.Start();
  run.Invite();
  run.peer.Header(ZHEX, ZmodemHeader{0, ZRINIT, {0, 0, 0, kCaps}});
  run.peer.Hex(ZRPOS, 0);
  EXPECT_EQ(run.Stream(0), B("hello"));
  run.EndOfFile();
  // Now the receiver "could not read" a new offer: it invites and waits.
  run.Add("g.pkt", B("world"));
  run.peer.Header(ZHEX, ZmodemHeader{0, ZRINIT, {0, 0, 0, kCaps}});
  std::string first = run.ExpectOffer();
  run.peer.Header(ZHEX, ZmodemHeader{0, ZRINIT, {0, 0, 0, kCaps}});
  {
    // Time passes while the sender waits for an answer that does not come.
    std::jthread ticker([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        run.clock.Advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    EXPECT_EQ(run.ExpectOffer(), first);
  }
  run.peer.Hex(ZSKIP);
  run.Finish();
  EXPECT_EQ(std::count(run.sink.lines.begin(), run.sink.lines.end(), "ZFILE sent"), 3);
}

namespace {

// The bytes of one header as the engines write it.
std::string Written(uint8_t form, const ZmodemHeader& header) {
  return ScriptedLine::WrittenBy([&](Line& l) { SendHeader(l, form, header); });
}
std::string Hex(uint8_t type, uint32_t position = 0) { return Written(ZHEX, MakeHeader(type, position)); }
std::string Garbled(uint8_t type, uint32_t position = 0) {
  std::string frame = Hex(type, position);
  GarbleHexHeader(frame);
  return frame;
}

// The sender with one file, "f.pkt" ("hello"), on a scripted line whose
// receiver gives `answer` to each write of the sender ("" for none).
struct OneFileBatch {
  TempDir dir;
  FakeClock clock;
  ScriptedLine line{clock};
  RecordingSink sink;
  std::vector<uint8_t> ring = std::vector<uint8_t>(kInputRingSize);
  FileEntry files[kMaxFiles]{};

  BatchEnd Run(const std::function<std::string(std::string_view written)>& answer) {
    WriteFile(dir.File("f.pkt"), B("hello"));
    CopyText(files[0].path, dir.File("f.pkt"));
    TransferArea area{};
    area.fileList = files;
    area.input.buffer = ring.data();
    area.blockMode = 1;
    line.peer = [&](std::string_view written) {
      const std::string said = answer(written);
      if (!said.empty()) line.Send(said);
    };
    return RunZmodemSender(line, area, clock, sink);
  }
  long Count(const std::string& line) const { return std::count(sink.lines.begin(), sink.lines.end(), line); }
};

}  // namespace

// Receivers that leave the batch unfinished, each on a line that stays up:
// one that takes the file and then never answers the ZFIN (quiet, or
// inviting again and again), one that goes quiet after the offer, and ones
// that refuse the file with ZFERR (after the offer, after the data).  The
// batch ends failed within bounded time, and only a file the receiver
// confirmed counts as sent.
TEST(Sender, BatchThatTheReceiverLeavesUnfinishedFails) {
  const std::string zrinit = Written(ZHEX, ZmodemHeader{0, ZRINIT, {0, 0, 0, kCaps}});
  const std::string offer = Written(ZBIN32, MakeHeader(ZFILE)), end = Hex(ZEOF, 5), fin = Hex(ZFIN);
  struct Case {
    const char* what;
    std::string toOffer, toEnd, toFin;  // the answers
    int sent;
    int64_t withinMs;
    int zfins;
  } cases[] = {
      {"never answers ZFIN", Hex(ZRPOS), zrinit, "", 1, 31000, 3},
      {"invites instead of ZFIN", Hex(ZRPOS), zrinit, zrinit, 1, 1000, 3},
      {"quiet after the offer", "", "", "", 0, 61000, 0},
      {"refuses the offer", Hex(ZFERR), "", "", 0, 1000, 0},
      {"refuses the data", Hex(ZRPOS), Hex(ZFERR), "", 0, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OneFileBatch run;
    EXPECT_EQ(run.Run([&](std::string_view written) {
      return written == Hex(ZRQINIT) ? zrinit
             : written == offer      ? c.toOffer
             : written == end        ? c.toEnd
             : written == fin        ? c.toFin
                                     : "";
    }),
              BatchEnd::kBroken);
    EXPECT_EQ(run.sink.results, std::vector<int>{kTransferResultAbort});
    EXPECT_EQ(run.files[0].sent, c.sent);
    EXPECT_LE(run.clock.NowMs(), c.withinMs);
    EXPECT_EQ(run.Count("ZFIN sent"), c.zfins);
  }
}

// An answer whose check value is wrong is not taken for what its type byte
// says: a garbled ZSKIP or a garbled ZRPOS beyond the end gets the offer
// again, a garbled ZFIN is waited past until the real one comes; the file is
// sent and the batch completes.  Endless garbage ends the batch.
TEST(Sender, GarbledAnswersAreNotTakenForWhatTheyLookLike) {
  const std::string zrinit = Written(ZHEX, ZmodemHeader{0, ZRINIT, {0, 0, 0, kCaps}});
  const std::string offer = Written(ZBIN32, MakeHeader(ZFILE)), end = Hex(ZEOF, 5), fin = Hex(ZFIN);
  struct Case {
    const char* what;
    std::vector<std::string> toOffer, toFin;  // answers to each offer and each ZFIN in turn; the last repeats
    BatchEnd batch;
    int sent, offers, zfins;
  } cases[] = {
      {"garbled ZSKIP", {Garbled(ZSKIP), Hex(ZRPOS)}, {fin}, BatchEnd::kComplete, 1, 2, 1},
      {"garbled ZRPOS beyond the end", {Garbled(ZRPOS, 999999), Hex(ZRPOS)}, {fin}, BatchEnd::kComplete, 1, 2, 1},
      {"garbled ZFIN", {Hex(ZRPOS)}, {Garbled(ZFIN), fin}, BatchEnd::kComplete, 1, 1, 2},
      {"nothing but garbage", {Garbled(ZRPOS)}, {fin}, BatchEnd::kBroken, 0, 11, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t offers = 0, fins = 0;
    auto next = [](const std::vector<std::string>& answers, size_t& count) {
      return answers[std::min(count++, answers.size() - 1)];
    };
    OneFileBatch run;
    EXPECT_EQ(run.Run([&](std::string_view written) {
      return written == Hex(ZRQINIT) ? zrinit
             : written == offer      ? next(c.toOffer, offers)
             : written == end        ? zrinit
             : written == fin        ? next(c.toFin, fins)
                                     : "";
    }),
              c.batch);
    EXPECT_EQ(run.files[0].sent, c.sent);
    EXPECT_EQ(run.Count("ZFILE sent"), c.offers);
    EXPECT_EQ(run.Count("ZFIN sent"), c.zfins);
  }
}
