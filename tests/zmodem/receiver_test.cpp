// The receiver against a scripted sender: names in the inbound folder, the
// decision between new, resumed, skipped and renamed files, the batch's end,
// and the invitations.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "peer.h"
#include "platform/log.h"
#include "platform/worker.h"
#include "protocols/crc.h"
#include "protocols/zmodem_receiver.h"
#include "test_files.h"

using namespace orba;
using namespace zt;

namespace {

struct ReceiverRun {
  TempDir dir;
  std::string inbound = dir.Slash();
  MemoryLinePair pair;
  Clock& clock = SystemClock();
  RecordingSink sink;
  std::vector<uint8_t> ring = std::vector<uint8_t>(kInputRingSize);
  TransferArea area{};
  Peer peer{pair.b};
  std::jthread worker;

  void Start() {
    area.input.buffer = ring.data();
    worker = StartWorker([this](std::stop_token) { RunZmodemReceiver(pair.a, area, inbound, clock, sink); });
    ZmodemHeader init = peer.Expect(ZRINIT);
    EXPECT_EQ(init.zp[3], CANFDX | CANOVIO | CANFC32);
  }
  // Offers a file with `data` as its contents; returns the answer (ZRPOS
  // with its position, ZSKIP or ZFERR).  The receiver's request for the file's
  // CRC is answered with `crc`, by default the right one.
  ZmodemHeader Offer(const std::string& name, const Bytes& data, int64_t mtime, std::optional<uint32_t> crc = {}) {
    peer.Header(ZBIN32, MakeHeader(ZFILE));
    char info[600];
    int n = snprintf(info, sizeof info, "%s%c%zu %llo 100644 0 1 %zu", name.c_str(), 0, data.size(),
                     static_cast<unsigned long long>(mtime), data.size());
    peer.Sub(Bytes(info, info + n + 1), ZCRCW);
    for (;;) {
      EXPECT_EQ(peer.Next(ReceiveMode::kHeader), ReceiveOutcome::kHeaderGood);
      if (peer.header.type == ZCRC) {
        EXPECT_EQ(HeaderPosition(peer.header), 0u);  // the whole file's
        peer.Header(ZBIN32, MakeHeader(ZCRC, crc.value_or(Crc32(data.data(), data.size()))));
      }
      if (peer.header.type == ZRPOS || peer.header.type == ZSKIP || peer.header.type == ZFERR) return peer.header;
    }
  }
  // Sends data from `from` in two frames' worth of subpackets, then ZEOF;
  // expects `answer` to it.
  void Send(const Bytes& data, uint32_t from, uint8_t answer = ZRINIT) {
    peer.Header(ZBIN32, MakeHeader(ZDATA, from));
    for (size_t at = from; at < data.size(); at += 1000) {
      size_t n = std::min<size_t>(1000, data.size() - at);
      peer.Sub(Bytes(data.begin() + at, data.begin() + at + n), at + n < data.size() ? ZCRCG : ZCRCE);
    }
    if (from >= data.size()) peer.Sub({}, ZCRCE);
    peer.Header(ZBIN32, MakeHeader(ZEOF, static_cast<uint32_t>(data.size())));
    peer.Expect(answer);
  }
  void Transfer(const std::string& name, const Bytes& data, int64_t mtime) {
    ZmodemHeader answer = Offer(name, data, mtime);
    ASSERT_EQ(answer.type, ZRPOS);
    Send(data, HeaderPosition(answer));
  }
  void Finish() {
    peer.Hex(ZFIN);
    peer.Expect(ZFIN);
    worker.join();  // without "OO"
  }
};

}  // namespace

TEST(InboundName, LastComponentUpperCaseAndSafe) {
  struct Case {
    const char* offered;
    const char* stored;
  } cases[] = {
      {"readme.txt", "README.TXT"},
      {"..\\x\\file.pkt", "FILE.PKT"},
      {"a/b", "B"},
      {"C:autoexec.bat", "AUTOEXEC.BAT"},
      {"/etc/passwd", "PASSWD"},
      {"", "NONAME"},
      {".", "NONAME"},
      {"..", "NONAME"},
      {"dir/..", "NONAME"},
      {"x/", "NONAME"},
      {"a\x01" "b\x7f" "c\n", "A_B_C_"},
      {".hidden", ".HIDDEN"},
      {"\xC3\xA4rger.txt", "\xC3\xA4RGER.TXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(InboundName(c.offered, 255), c.stored) << c.offered;
  EXPECT_EQ(InboundName(std::string(400, 'n'), 200), std::string(200, 'N'));
}

TEST(FileOffer, NameSizeAndDateFields) {
  auto parse = [](const std::string& s) { return ParseFileOffer(reinterpret_cast<const uint8_t*>(s.data()), s.size(), 77); };
  FileOffer full = parse(std::string("f.pkt\0" "1234 14000000000 100644", 29));
  EXPECT_EQ(full.name, "f.pkt");
  EXPECT_EQ(full.size, 1234);
  EXPECT_EQ(full.mtime, 01400000000'0);
  FileOffer sizeOnly = parse(std::string("f\0" "99", 4));
  EXPECT_EQ(sizeOnly.size, 99);
  EXPECT_EQ(sizeOnly.mtime, 77);  // no date: now
  FileOffer nothing = parse("noterminator");
  EXPECT_EQ(nothing.name, "noterminator");
  EXPECT_EQ(nothing.size, 0);
  EXPECT_EQ(nothing.mtime, 77);
  EXPECT_EQ(parse(std::string("f\0-5 1", 6)).size, 0);
}

TEST(Receiver, StoresFilesUnderTheirLastComponentWithTheirDate) {
  ReceiverRun run;
  run.Start();
  Bytes a = RandomBytes(5000, 1), b = RandomBytes(1, 2);
  run.Transfer("readme.txt", a, 1500000000);
  EXPECT_EQ(run.sink.filesDone, std::vector<TransferDirection>{TransferDirection::kReceiving});
  EXPECT_EQ(std::string(run.area.lastFile.path), run.dir.File("README.TXT"));
  EXPECT_EQ(run.area.lastFile.size, 5000u);
  run.Transfer("..\\x\\file.pkt", b, 1500000002);
  run.Transfer("a/b", {}, 1500000004);
  run.Finish();
  EXPECT_EQ(ReadFile(run.dir.File("README.TXT")), a);
  EXPECT_EQ(MTime(run.dir.File("README.TXT")), 1500000000);
  EXPECT_EQ(ReadFile(run.dir.File("FILE.PKT")), b);
  EXPECT_EQ(ReadFile(run.dir.File("B")), Bytes{});
  EXPECT_EQ(run.sink.results, std::vector<int>{100});
  EXPECT_TRUE(run.sink.Saw("ZFIN sent"));
}

// An existing file decides: the same file is skipped, the same file cut short
// is resumed from its last whole kilobyte, anything else arrives renamed.
TEST(Receiver, ExistingFilesAreSkippedResumedOrRenamed) {
  ReceiverRun run;
  const int64_t t = 1400000000;
  Bytes full = RandomBytes(9000, 3);
  WriteFile(run.dir.File("SAME.PKT"), full, t);
  WriteFile(run.dir.File("PART.PKT"), Bytes(full.begin(), full.begin() + 5000), t);
  WriteFile(run.dir.File("OLDER.TXT"), B("old"), t - 100);
  WriteFile(run.dir.File("OLDER.TX0"), B("taken"), t);
  WriteFile(run.dir.File("LONGER.TXT"), RandomBytes(10000, 4), t);
  run.Start();

  EXPECT_EQ(run.Offer("same.pkt", full, t).type, ZSKIP);
  ZmodemHeader resume = run.Offer("part.pkt", full, t);
  ASSERT_EQ(resume.type, ZRPOS);
  EXPECT_EQ(HeaderPosition(resume), 4096u);
  run.Send(full, 4096);
  run.Transfer("older.txt", full, t);
  run.Transfer("longer.txt", full, t);
  run.Finish();

  EXPECT_TRUE(run.sink.Saw("same file exists: ZSKIP sent"));
  EXPECT_TRUE(run.sink.Saw("resuming transfer at 4096"));
  EXPECT_EQ(ReadFile(run.dir.File("PART.PKT")), full);
  EXPECT_EQ(ReadFile(run.dir.File("OLDER.TXT")), B("old"));
  EXPECT_EQ(ReadFile(run.dir.File("OLDER.TX0")), B("taken"));
  EXPECT_EQ(ReadFile(run.dir.File("OLDER.TX1")), full);
  EXPECT_TRUE(run.sink.Saw("File renamed: OLDER.TXT to OLDER.TX1"));
  EXPECT_EQ(ReadFile(run.dir.File("LONGER.TX0")), full);
}

// A file is complete only with the size it was offered with and, where the
// sender tells it, its Crc32: a wrong one is received once more, then
// refused (ZFERR: the sender keeps it) and never reported.
TEST(Receiver, FileIsCompleteOnlyAsOffered) {
  Bytes data = RandomBytes(5000, 21);
  {
    ReceiverRun run;
    run.Start();
    ASSERT_EQ(run.Offer("crc.pkt", data, 1, Crc32(data.data(), data.size()) ^ 1).type, ZRPOS);
    run.Send(data, 0, ZRPOS);
    EXPECT_EQ(HeaderPosition(run.peer.header), 0u);
    run.Send(data, 0, ZFERR);
    run.worker.join();
    EXPECT_TRUE(run.sink.Saw("File CRC differs: receiving it again"));
    EXPECT_TRUE(run.sink.filesDone.empty());
    EXPECT_EQ(run.sink.results, std::vector<int>{kTransferResultAbort});
  }
  {
    ReceiverRun run;
    run.Start();
    ASSERT_EQ(run.Offer("short.pkt", data, 1).type, ZRPOS);
    run.Send(Bytes(data.begin(), data.begin() + 4000), 0, ZFERR);
    run.worker.join();
    EXPECT_TRUE(run.sink.Saw("File is 4000 bytes, offered with 5000"));
    EXPECT_TRUE(run.sink.filesDone.empty());
    EXPECT_EQ(run.sink.results, std::vector<int>{kTransferResultAbort});
  }
}

// A file that cannot be stored is refused with ZFERR, never skipped (a
// sender counts a skipped file as delivered): the batch fails and the log
// says why.  Nothing is written through a symbolic link or into a folder
// under the offered name.  A missing inbound folder is made.
TEST(Receiver, FileThatCannotBeStoredFailsTheBatchAndTheLogSaysWhy) {
  struct Case {
    const char* offered;
    const char* inbound;  // below the test's folder
    const char* logged;   // after the test's folder
  } cases[] = {
      {"link.pkt", "", "LINK.PKT: it is a symbolic link"},
      {"sub", "", "SUB: Is a directory"},
      {"f.pkt", "plain/in/", "plain/in/: Not a directory"},
      {"f.pkt", "new/in/", nullptr},
  };
  std::mutex m;
  std::vector<std::string> log;
  SetLogSink([&](const char* line) {
    std::lock_guard<std::mutex> lock(m);
    log.push_back(line);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered + std::string(" in ") + c.inbound);
    log.clear();
    ReceiverRun run;
    TempDir elsewhere;
    WriteFile(elsewhere.File("victim"), B("keep"));
    EXPECT_EQ(symlink((elsewhere.File("victim")).c_str(), (run.dir.File("LINK.PKT")).c_str()), 0);
    EXPECT_EQ(mkdir((run.dir.File("SUB")).c_str(), 0755), 0);
    WriteFile(run.dir.File("plain"), B("a file"));
    run.inbound = run.dir.Slash() + c.inbound;
    run.Start();
    ZmodemHeader answer = run.Offer(c.offered, B("four"), 1);
    if (c.logged == nullptr) {
      EXPECT_EQ(answer.type, ZRPOS);
      if (answer.type != ZRPOS) continue;
      run.Send(B("four"), 0);
      run.Finish();
      EXPECT_EQ(ReadFile(run.inbound + "F.PKT"), B("four"));
      EXPECT_EQ(run.sink.results, std::vector<int>{kTransferResultDone});
      continue;
    }
    EXPECT_EQ(answer.type, ZFERR);
    run.worker.join();
    EXPECT_EQ(run.sink.results, std::vector<int>{kTransferResultAbort});
    EXPECT_TRUE(run.sink.filesDone.empty());
    EXPECT_EQ(ReadFile(elsewhere.File("victim")), B("keep"));
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(log.size(), 1u);
    for (const std::string& line : log) EXPECT_NE(line.find(run.dir.Slash() + c.logged), std::string::npos) << line;
  }
  SetLogSink(nullptr);
}

TEST(Receiver, DataErrorsAskForTheLastGoodPosition) {
  ReceiverRun run;
  run.Start();
  Bytes data = RandomBytes(3000, 5);
  ASSERT_EQ(run.Offer("f", data, 1).type, ZRPOS);
  run.peer.Header(ZBIN32, MakeHeader(ZDATA, 0));
  run.peer.Sub(Bytes(data.begin(), data.begin() + 1000), ZCRCG);
  run.pair.b.writeFilter = [](Bytes& b) { b[3] ^= 0x20; };
  run.peer.Sub(Bytes(data.begin() + 1000, data.begin() + 2000), ZCRCG);
  run.pair.b.writeFilter = nullptr;
  EXPECT_EQ(HeaderPosition(run.peer.Expect(ZRPOS)), 1000u);
  // A frame at another position (sent before the request arrived) is
  // passed over; the one at the position wanted is taken.
  run.peer.Header(ZBIN32, MakeHeader(ZDATA, 1500));
  run.peer.Sub(Bytes(data.begin() + 1500, data.begin() + 2000), ZCRCG);
  run.Send(data, 1000);
  run.Finish();
  EXPECT_TRUE(run.sink.Saw("incorrect offset"));
  EXPECT_EQ(ReadFile(run.dir.File("F")), data);
}

namespace {

// The frames a sender writes, as bytes.
Bytes Frames(const std::function<void(Line&)>& write) { return B(ScriptedLine::WrittenBy(write)); }

Bytes Offer(const std::string& info) {
  return Frames([&](Line& l) {
    SendHeader(l, ZBIN32, MakeHeader(ZFILE));
    SendSubpacket(l, reinterpret_cast<const uint8_t*>(info.data()), info.size(), ZCRCW, true);
  });
}

}  // namespace

// On a slow line an 8 KiB subpacket takes 17 s: the receiver waits as long
// as bytes keep coming, and asks again only after ten seconds of silence.
TEST(Receiver, SlowLineTakesLongSubpacketsWhole) {
  TempDir dir;
  FakeClock clock;
  ScriptedLine line(clock);
  RecordingSink sink;
  std::vector<uint8_t> ring(kInputRingSize);
  TransferArea area{};
  area.input.buffer = ring.data();
  Bytes data = RandomBytes(3 * kMaxSubpacket, 9);
  // A sender that does not know ZCRC: it offers the file again at once.
  Bytes offer = Offer(std::string("slow.pkt\0" "24576 1\0", 16));
  line.At(0, Cat({offer, offer}));
  Bytes frame = Frames([&](Line& l) {
    SendHeader(l, ZBIN32, MakeHeader(ZDATA, 0));
    for (size_t at = 0; at < data.size(); at += kMaxSubpacket)
      SendSubpacket(l, data.data() + at, kMaxSubpacket, at + kMaxSubpacket < data.size() ? ZCRCG : ZCRCE, true);
    SendHeader(l, ZHEX, MakeHeader(ZEOF, static_cast<uint32_t>(data.size())));
  });
  int64_t end = line.Paced(1000, frame, 480);
  EXPECT_GT(end, 50000);
  line.At(end + 1000, Frames([](Line& l) { SendHeader(l, ZHEX, MakeHeader(ZFIN)); }));
  RunZmodemReceiver(line, area, dir.Slash(), clock, sink);
  EXPECT_EQ(ReadFile(dir.File("SLOW.PKT")), data);
  EXPECT_EQ(std::count(sink.lines.begin(), sink.lines.end(), "ZRPOS sent (0)"), 1);
  EXPECT_EQ(sink.results, std::vector<int>{kTransferResultDone});
}

// A sender that went quiet (our request was lost on the way) is asked again.
TEST(Receiver, QuietSenderIsAskedAgain) {
  TempDir dir;
  FakeClock clock;
  ScriptedLine line(clock);
  RecordingSink sink;
  std::vector<uint8_t> ring(kInputRingSize);
  TransferArea area{};
  area.input.buffer = ring.data();
  Bytes offer = Offer(std::string("q.pkt\0" "10 1\0", 11));
  line.At(0, Cat({offer, offer}));
  RunZmodemReceiver(line, area, dir.Slash(), clock, sink);
  // One request, then one every ten seconds of quiet, up to a minute.
  EXPECT_EQ(std::count(sink.lines.begin(), sink.lines.end(), "ZRPOS sent (0)"), 7);
  EXPECT_EQ(clock.NowMs() / 1000, 70);
  EXPECT_EQ(sink.results, std::vector<int>{kTransferResultAbort});
}

TEST(Receiver, EightInvitationsFiveSecondsApartThenTimeout) {
  TempDir dir;
  FakeClock clock;
  ScriptedLine line(clock);
  RecordingSink sink;
  std::vector<uint8_t> ring(kInputRingSize);
  TransferArea area{};
  area.input.buffer = ring.data();
  RunZmodemReceiver(line, area, dir.Slash(), clock, sink);
  EXPECT_EQ(std::count(sink.lines.begin(), sink.lines.end(), "ZRINIT sent"), 8);
  EXPECT_EQ(sink.lines.back(), "Timeout");
  EXPECT_EQ(clock.NowMs(), 40000);
  EXPECT_EQ(sink.results, std::vector<int>{kTransferResultAbort});  // no ZFIN: the batch did not complete
}

TEST(Receiver, RemoteThatWantsToReceiveEndsTheBatch) {
  ReceiverRun run;
  run.Start();
  run.peer.Hex(ZRINIT);
  run.worker.join();
  EXPECT_TRUE(run.sink.Saw("ZRINIT received - Sender not operational"));
}

TEST(Receiver, DamagedOfferIsInvitedAgain) {
  ReceiverRun run;
  run.Start();
  run.peer.Header(ZBIN32, MakeHeader(ZFILE));
  run.pair.b.writeFilter = [](Bytes& b) { b[2] ^= 0x01; };  // a wrong letter in the name
  run.peer.Sub(B(std::string("bad.pkt\0" "3 1\0", 12)), ZCRCW);
  run.pair.b.writeFilter = nullptr;
  run.peer.Expect(ZRINIT);
  run.Transfer("good.pkt", B("abc"), 1);
  run.Finish();
  EXPECT_EQ(ReadFile(run.dir.File("GOOD.PKT")), B("abc"));
  EXPECT_EQ(access((run.dir.File("BAD.PKT")).c_str(), F_OK), -1);
  EXPECT_EQ(access((run.dir.File("BAE.PKT")).c_str(), F_OK), -1);
}

// A header whose check value is wrong is no answer: the receiver invites
// again instead of taking it for what its type says (a garbled ZRINIT is
// no second receiver, a garbled ZFIN no end of the batch).
TEST(Receiver, GarbledHeaderIsInvitedAgain) {
  for (uint8_t type : {ZRINIT, ZFIN}) {
    SCOPED_TRACE(static_cast<int>(type));
    ReceiverRun run;
    run.Start();
    run.pair.b.writeFilter = [](Bytes& b) { GarbleHexHeader(b); };
    run.peer.Hex(type);
    run.pair.b.writeFilter = nullptr;
    run.peer.Expect(ZRINIT);
    run.Transfer("good.pkt", B("abc"), 1);
    run.Finish();
    EXPECT_EQ(ReadFile(run.dir.File("GOOD.PKT")), B("abc"));
    EXPECT_EQ(run.sink.results, std::vector<int>{kTransferResultDone});
  }
}

// A line that dropped: a modem in command mode echoes what we write, so our
// own ZRINIT comes back.  That is the line's end, not a remote that wants
// to receive too.
TEST(Receiver, OwnEchoAfterTheLineDroppedIsCarrierLost) {
  ReceiverRun run;
  run.Start();
  run.pair.b.Hangup(Frames([](Line& l) { SendHeader(l, ZHEX, ZmodemHeader{0, ZRINIT, {0, 0, 0, 0x23}}); }));
  run.worker.join();
  EXPECT_EQ(run.sink.results, std::vector<int>{kTransferResultCarrierLost});
}
