// Transfers against lrzsz in both directions, on a pty pair (socat) and
// through our TCP relay; and recovery through the relay when it damages or
// cuts the line.  The received files must be identical, with their dates.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "test_files.h"

using namespace zt;

namespace {

// The build supplies these three program paths as macros. Run pastes them into shell command lines
// as they are, while sz and rz are called by name.
const std::string kSz = ORBA_SZ_PATH, kRz = ORBA_RZ_PATH, kRelay = ORBA_RELAY_PATH;

// The order matters: CaseName, DamagedName and WholeName index their tables of names by these
// values, so a new direction goes in all of them at the same place.
enum class Direction { kLrzszToOrba, kOrbaToLrzsz, kOrbaToOrba };
enum class Channel { kPty, kTcp };

// One shell word.
std::string Quote(const std::string& s) {
  std::string q = "'";
  // A single quote cannot stand inside a single-quoted word, so it closes the word, adds an
  // escaped quote and opens the word again: it's becomes 'it'\''s'. Quoting may be nested, since
  // Run quotes whole commands that already hold quoted names.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool HaveLrzsz() { return access("/usr/bin/sz", X_OK) == 0 && access("/usr/bin/rz", X_OK) == 0; }
bool HaveSocat() { return access("/usr/bin/socat", X_OK) == 0; }

// One batch of files with its own folders, options and logs. Call Add and set the options first,
// then Run, then the checks. Run may be called again on the same folders, which is how a second
// call finds a partial file.
struct Transfer {
  // Must stay the first member: src and dst are initialised from it, and members are initialised
  // in the order of their declaration.
  TempDir work;
  std::string src = work.File("src"), dst = work.File("dst");
  std::vector<std::string> names;  // in src
  // Not empty also means that a pty transfer goes through the relay instead of socat.
  std::string relayOptions;         // damage for the relay
  std::string senderOptions, receiverOptions;

  Transfer() {
    mkdir(src.c_str(), 0755);
    mkdir(dst.c_str(), 0755);
  }
  void Add(const std::string& name, const Bytes& data, int64_t mtime) {
    WriteFile(src + "/" + name, data, mtime);
    names.push_back(name);
  }
  std::string Log(const char* side) const { return work.File(std::string(side) + ".log"); }

  // Runs one batch; returns the shell's status.
  int Run(Direction d, Channel c) {
    std::string files;
    for (auto& n : names) files += " " + Quote(n);
    std::string sender, receiver;
    // The logs are appended to, so after a second Run they hold the text of both, and LogHas
    // searches all of it.
    std::string sendLog = " 2>>" + Quote(Log("sender")), recvLog = " 2>>" + Quote(Log("receiver"));
    // The sender starts inside src so that it is given bare names without a folder. exec puts the
    // program in the shell's place, so the channel deals with the program itself and sees its exit
    // status.
    if (d == Direction::kLrzszToOrba) sender = "cd " + Quote(src) + " && exec sz -b " + senderOptions + files + sendLog;
    else sender = "cd " + Quote(src) + " && exec " + kSz + " -v " + senderOptions + files + sendLog;
    // rz stores into its current folder, hence the cd, and -y lets it overwrite existing files.
    // Our receiver takes the folder as its argument instead.
    if (d == Direction::kOrbaToLrzsz) receiver = "cd " + Quote(dst) + " && exec rz -b -y " + receiverOptions + recvLog;
    else receiver = "exec " + kRz + " -v " + receiverOptions + " " + Quote(dst) + recvLog;
    std::string cmd;
    // Only an undamaged pty transfer uses socat. TCP always needs the relay, which makes the
    // loopback connections, and so does any damage.
    if (c == Channel::kPty && relayOptions.empty())
      cmd = "socat -b 65536 SYSTEM:" + Quote(sender) + ",pty,rawer SYSTEM:" + Quote(receiver) + ",pty,rawer";
    else
      cmd = kRelay + (c == Channel::kTcp ? " --tcp " : " --pty ") + relayOptions + " " + Quote(sender) + " " +
            Quote(receiver);
    // The timeout turns a hung transfer into a failed one after 300 seconds. The channel log takes
    // what socat or the relay itself prints, such as the relay's closing summary; each side's own
    // errors go to its own log.
    return std::system(("timeout 300 " + cmd + " 2>>" + Quote(Log("channel"))).c_str());
  }
  std::string Received(Direction d, const std::string& name) const {
    std::string stored = name;
    // Our receiver stores names in upper case and rz keeps them as sent: f1.bin is looked for as
    // F1.BIN or as f1.bin. The cast is needed because toupper is undefined for negative char
    // values.
    if (d != Direction::kOrbaToLrzsz)
      for (auto& ch : stored) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return dst + "/" + stored;
  }
  void ExpectIdentical(Direction d) const {
    for (auto& n : names) {
      std::string got = Received(d, n);
      // A missing file ends this function at once, since there is nothing to compare. It does not
      // end the calling test, whose later checks still run.
      ASSERT_EQ(access(got.c_str(), F_OK), 0) << n << " not received\n" << Logs();
      // Comparing inside EXPECT_TRUE keeps the file contents out of the failure message; the logs
      // are printed in their place.
      EXPECT_TRUE(ReadFile(got) == ReadFile(src + "/" + n)) << n << " differs\n" << Logs();
      EXPECT_EQ(MTime(got), MTime(src + "/" + n)) << n;
    }
  }
  std::string Logs() const {
    std::string all;
    for (const char* side : {"sender", "receiver", "channel"}) {
      std::ifstream in(Log(side));
      std::stringstream s;
      s << in.rdbuf();
      std::string text = s.str();
      // Only the end of a long log is kept: of 5000 characters, the first 2000 give way to the
      // dots. A log that was never written shows as empty.
      if (text.size() > 3000) text = "..." + text.substr(text.size() - 3000);
      all += std::string("--- ") + side + "\n" + text + "\n";
    }
    return all;
  }
  bool LogHas(const char* side, const std::string& text) const {
    std::ifstream in(Log(side));
    std::stringstream s;
    s << in.rdbuf();
    return s.str().find(text) != std::string::npos;
  }
};

Bytes EscapeHeavy(size_t n, unsigned seed) {
  const uint8_t set[] = {0x18, 0x10, 0x90, 0x11, 0x91, 0x13, 0x93, 0x0D, 0x8D, '@', 0xC0};
  Bytes b = RandomBytes(n, seed);
  // The remainder picks one of the 11 entries, so a random byte of 25 becomes entry 3, which is
  // 0x11. The same seed gives the same bytes on every run.
  for (auto& c : b) c = set[c % sizeof set];
  return b;
}

enum class Payload { kSmallBatch, kRandom10M, kZeros10M, kEscapes10M };

void AddPayload(Transfer& t, Payload p) {
  const size_t big = 10u << 20;
  switch (p) {
    case Payload::kSmallBatch: {
      int i = 0;
      // The sizes cover the empty file and both sides of 1024 and 8192. The comma makes ++i part
      // of the loop body, after Add, so each file has its own seed and date: the third, of 1023
      // bytes, gets seed 12 and 1500002001. The dates are odd, so rounding to even seconds would
      // fail the comparison.
      for (size_t size : {0, 1, 1023, 1024, 8191, 8192, 8193})
        t.Add("f" + std::to_string(size) + ".bin", RandomBytes(size, 10 + i), 1500000001 + 1000 * i), ++i;
      break;
    }
    case Payload::kRandom10M: t.Add("random.bin", RandomBytes(big, 1), 1600000003); break;
    case Payload::kZeros10M: t.Add("zeros.bin", Bytes(big, 0), 1600000005); break;
    case Payload::kEscapes10M: t.Add("escapes.bin", EscapeHeavy(big, 2), 1600000007); break;
  }
}

using Case = std::tuple<Direction, Channel, Payload>;

class Interop : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a machine without the tools
    // reports failures, not skipped tests.
    ASSERT_TRUE(HaveLrzsz() && HaveSocat()) << "lrzsz or socat not installed; scripts/setup.sh installs them";
  }
};

TEST_P(Interop, FilesArriveIdenticalWithTheirDates) {
  auto [direction, channel, payload] = GetParam();
  Transfer t;
  AddPayload(t, payload);
  // sz grows its blocks to 8 KiB with -8, as ours does without --1k.
  if (direction == Direction::kLrzszToOrba && payload != Payload::kSmallBatch) t.senderOptions = "-8";
  t.Run(direction, channel);
  t.ExpectIdentical(direction);
  // Identical files alone do not show that the batch was closed properly, so the final ZFIN is
  // looked for as well, in the log of whichever side is our program.
  if (direction == Direction::kOrbaToLrzsz) EXPECT_TRUE(t.LogHas("sender", "ZFIN rcvd")) << t.Logs();
  else EXPECT_TRUE(t.LogHas("receiver", "ZFIN sent")) << t.Logs();
}

// Test names must be unique and made of letters, digits or underscores. Values 1, 0 and 2 give
// OrbaSzToRzPtyZeros10M.
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  auto [d, c, p] = info.param;
  const char* dn[] = {"SzToOrbaRz", "OrbaSzToRz", "OrbaToOrba"};
  const char* cn[] = {"Pty", "Tcp"};
  const char* pn[] = {"SmallBatch", "Random10M", "Zeros10M", "Escapes10M"};
  return std::string(dn[static_cast<int>(d)]) + cn[static_cast<int>(c)] + pn[static_cast<int>(p)];
}

// Two directions, two channels and four payloads make 16 tests. Our sender against our own
// receiver is run by the damage tests further down.
INSTANTIATE_TEST_SUITE_P(Lrzsz, Interop,
                         testing::Combine(testing::Values(Direction::kLrzszToOrba, Direction::kOrbaToLrzsz),
                                          testing::Values(Channel::kPty, Channel::kTcp),
                                          testing::Values(Payload::kSmallBatch, Payload::kRandom10M,
                                                          Payload::kZeros10M, Payload::kEscapes10M)),
                         CaseName);

class Peers : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HaveLrzsz() && HaveSocat()) << "lrzsz or socat not installed; scripts/setup.sh installs them";
  }
};

TEST_F(Peers, OrbaSzKeepsToOneKilobyteBlocksWithTheOption) {
  Transfer t;
  t.Add("one.bin", RandomBytes(300000, 4), 1600000011);
  t.senderOptions = "--1k";
  t.Run(Direction::kOrbaToLrzsz, Channel::kPty);
  t.ExpectIdentical(Direction::kOrbaToLrzsz);
  // This checks that a text is absent, so it must follow the wording of the sender's log: a
  // changed wording would let it pass without testing anything.
  EXPECT_FALSE(t.LogHas("sender", "sending Data (2048/")) << t.Logs();
}

TEST_F(Peers, IdenticalFileIsSkippedAndAShorterOneResumed) {
  Transfer t;
  Bytes same = RandomBytes(20000, 5), part = RandomBytes(100000, 6);
  t.Add("same.pkt", same, 1600000013);
  t.Add("part.pkt", part, 1600000015);
  // The existing files carry the upper-case names our receiver looks for, and the dates of the
  // offered files. With another date they would count as different files.
  WriteFile(t.dst + "/SAME.PKT", same, 1600000013);
  // 5000 bytes hold four whole kilobytes, so the transfer resumes at 4096 and the last 904 bytes
  // are sent again.
  WriteFile(t.dst + "/PART.PKT", Bytes(part.begin(), part.begin() + 5000), 1600000015);
  t.Run(Direction::kLrzszToOrba, Channel::kPty);
  t.ExpectIdentical(Direction::kLrzszToOrba);
  EXPECT_TRUE(t.LogHas("receiver", "same file exists: ZSKIP sent")) << t.Logs();
  EXPECT_TRUE(t.LogHas("receiver", "resuming transfer at 4096")) << t.Logs();
}

// A sender that escapes every control character (sz -e) sends '*' and an
// escaped 0x01 to 0x03 that look like a header start: they are data.
TEST_F(Peers, EscapingSenderArrivesWhole) {
  Transfer t;
  Bytes data = RandomBytes(20110, 12);
  for (size_t i = 0; i + 1 < data.size(); i += 7) {
    data[i] = '*';
    // i is a multiple of 7, so i % 3 runs through 0, 1, 2 and the byte through 1, 2, 3: i = 0
    // gives 1, 7 gives 2 and 14 gives 3.
    data[i + 1] = static_cast<uint8_t>(1 + i % 3);
  }
  t.Add("escaped.bin", data, 1600000025);
  t.senderOptions = "-e";
  t.Run(Direction::kLrzszToOrba, Channel::kPty);
  t.ExpectIdentical(Direction::kLrzszToOrba);
}

TEST_F(Peers, RzResumesWhatOrbaSzSends) {
  Transfer t;
  Bytes part = RandomBytes(100000, 7);
  t.Add("part.pkt", part, 1600000017);
  // The name stays in lower case here, because rz looks for the file under the name it is offered.
  WriteFile(t.dst + "/part.pkt", Bytes(part.begin(), part.begin() + 5000), 1600000017);
  t.receiverOptions = "-r";
  t.Run(Direction::kOrbaToLrzsz, Channel::kTcp);
  t.ExpectIdentical(Direction::kOrbaToLrzsz);
  // rz asks for the part it lacks (from its last whole block).
  EXPECT_TRUE(t.LogHas("sender", "ZRPOS rcvd (") && !t.LogHas("sender", "ZRPOS rcvd (0)")) << t.Logs();
}

// Damage on the line: flipped bits and dropped bytes are repaired by
// repositioning; the files still arrive identical.
class Damaged : public testing::TestWithParam<std::tuple<Direction, Channel>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HaveLrzsz()) << "lrzsz not installed; scripts/setup.sh installs it";
  }
};

// The direction alone is enough while each one is listed with a single channel. A second channel
// for the same direction would produce a duplicate name, so the channel would have to be added
// here.
std::string DamagedName(const testing::TestParamInfo<std::tuple<Direction, Channel>>& info) {
  const char* dn[] = {"SzToOrbaRz", "OrbaSzToRz", "OrbaToOrba"};
  return std::string(dn[static_cast<int>(std::get<0>(info.param))]);
}

TEST_P(Damaged, FlipsAndDropsEndWithIdenticalFiles) {
  auto [direction, channel] = GetParam();
  Transfer t;
  // At a rate of 0.00003, these 2,097,152 bytes meet about 63 flips and as many drops on the way.
  // The small file after it shows that the batch goes on once the damage is repaired.
  t.Add("noisy.bin", RandomBytes(2u << 20, 8), 1600000019);
  t.Add("small.txt", B("after the noise\r\n"), 1600000021);
  t.relayOptions = "--seed 7 --flip 0.00003 --drop 0.00003 --both";
  t.Run(direction, channel);
  t.ExpectIdentical(direction);
  // The relay prints this in its closing summary whatever the count, so it shows that the relay
  // ran to its end.
  EXPECT_TRUE(t.LogHas("channel", "flipped=")) << t.Logs();
  // Our receiver found the damage and said what it dropped.
  if (direction != Direction::kOrbaToLrzsz) {
    EXPECT_TRUE(t.LogHas("receiver", "dropped: ") && t.LogHas("receiver", " bad CRC ")) << t.Logs();
  }
}

INSTANTIATE_TEST_SUITE_P(Relay, Damaged,
                         testing::Values(std::make_tuple(Direction::kLrzszToOrba, Channel::kTcp),
                                         std::make_tuple(Direction::kOrbaToLrzsz, Channel::kPty),
                                         std::make_tuple(Direction::kOrbaToOrba, Channel::kTcp)),
                         DamagedName);

// Damage that keeps every CRC good: a whole subpacket lost or doubled on
// the way (a sender writes one subpacket per write), or part of one lost
// and other bytes repeated later.  Our receiver must end with the file
// identical, never with a wrong one reported received; the damage is in
// what it says it dropped.
enum class Whole { kDropped, kRepeated, kSpliced };

class WholeSubpackets : public testing::TestWithParam<std::tuple<Direction, Whole>> {
 protected:
  void SetUp() override { ASSERT_TRUE(HaveLrzsz()) << "lrzsz not installed; scripts/setup.sh installs it"; }
};

TEST_P(WholeSubpackets, FileArrivesIdentical) {
  auto [direction, whole] = GetParam();
  Transfer t;
  // Even in 8 KiB blocks this makes 37 subpackets, so the twelfth exists, and so does the
  // fifteenth, before which the splice repeats its bytes.
  t.Add("whole.bin", RandomBytes(300000, 13), 1600000027);
  const char* option[] = {"--drop-subpacket 12", "--repeat-subpacket 12", "--splice 12"};
  t.relayOptions = option[static_cast<int>(whole)];
  if (direction == Direction::kLrzszToOrba) t.senderOptions = "-8";
  t.Run(direction, Channel::kTcp);
  t.ExpectIdentical(direction);
  EXPECT_TRUE(t.LogHas("receiver", "received ")) << t.Logs();
  // A splice joins pieces of different subpackets, so the CRC or the length gives it away. A
  // subpacket lost or doubled whole has a good CRC, and the receiver can only notice that the data
  // does not fit the positions the sender states.
  if (whole == Whole::kSpliced)
    EXPECT_TRUE(t.LogHas("receiver", " bad CRC ") || t.LogHas("receiver", "overlong subpacket")) << t.Logs();
  else
    EXPECT_TRUE(t.LogHas("receiver", "contradicted data")) << t.Logs();
}

std::string WholeName(const testing::TestParamInfo<std::tuple<Direction, Whole>>& info) {
  const char* dn[] = {"SzToOrbaRz", "OrbaSzToRz", "OrbaToOrba"};
  const char* wn[] = {"Dropped", "Repeated", "Spliced"};
  return std::string(dn[static_cast<int>(std::get<0>(info.param))]) + wn[static_cast<int>(std::get<1>(info.param))];
}

// Only directions that end at our receiver are listed, since the test reads that receiver's own
// messages.
INSTANTIATE_TEST_SUITE_P(Relay, WholeSubpackets,
                         testing::Combine(testing::Values(Direction::kLrzszToOrba, Direction::kOrbaToOrba),
                                          testing::Values(Whole::kDropped, Whole::kRepeated, Whole::kSpliced)),
                         WholeName);

// A cut line leaves a partial file; the next call resumes it.
TEST_P(Damaged, CutLineLeavesAPartialFileThatTheNextCallResumes) {
  auto [direction, channel] = GetParam();
  Transfer t;
  Bytes data = RandomBytes(3u << 20, 9);
  t.Add("cut.bin", data, 1600000023);
  // rz resumes only when told to; our receiver does so without an option.
  if (direction == Direction::kOrbaToLrzsz) t.receiverOptions = "-r";
  // The cut comes after 1,000,000 of 3,145,728 bytes, so the first call must leave some of the
  // file but not all of it, which the two size checks below confirm.
  t.relayOptions = "--cut 1000000";
  t.Run(direction, channel);
  struct stat st{};
  ASSERT_EQ(stat(t.Received(direction, "cut.bin").c_str(), &st), 0) << t.Logs();
  EXPECT_GT(st.st_size, 0);
  EXPECT_LT(st.st_size, static_cast<off_t>(data.size()));
  // Without this the second call would be cut as well. The folders stay as they are, so the
  // receiver finds its partial file.
  t.relayOptions.clear();
  t.Run(direction, channel);
  t.ExpectIdentical(direction);
  if (direction == Direction::kOrbaToLrzsz) EXPECT_TRUE(t.LogHas("sender", "ZRPOS rcvd (")) << t.Logs();
  else EXPECT_TRUE(t.LogHas("receiver", "resuming transfer at ")) << t.Logs();
}

}  // namespace
