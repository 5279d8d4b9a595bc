// The EMSI exchange against scripted remotes in virtual time: the normal
// course, the limits of both phases, garbled packets and passwords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/emsi.h"
#include "protocols/emsi_packet.h"
#include "support/fake_clock.h"
#include "support/handshake_fixture.h"
#include "support/scripted_line.h"

namespace orba {
namespace {

using test::Occurrences;

// The four digits after each name are its CRC-16 in hex, A77E for EMSI_REQ. The carriage return
// ends the sequence, and the \x11 (XON) after it is a stray byte the reader has to skip.
const std::string kReq = "**EMSI_REQA77E\r\x11";
const std::string kAck = "**EMSI_ACKA490\r";
const std::string kNak = "**EMSI_NAKEEC3\r";
const std::string kHbt = "**EMSI_HBTEAEE\r";

// EmsiDatPacket adds the frame around the fields: the asterisks, the length, the CRC and the
// carriage return. The default password matches the configured "Secret" because case is ignored.
std::string RemotePacket(const std::string& password = "secret") {
  return EmsiDatPacket("{EMSI}{2:5020/999@fidonet}{" + password +
                       "}{8N1,RH1}{ZAP,ZMO,ARC}{FE}{ifcico}{2.14-tx8.10}{1}"
                       "{IDENT}{[Test Station][Moscow][Test Sysop][7-095-555-1234][33600][CM,XA]}{TRX#}{[5F3A]}") +
         "\x11";
}

// The same packet with its CRC digits in lower case.
std::string LowerCrc(std::string packet) {
  size_t end = packet.find('\r');
  for (size_t i = end - 4; i < end; ++i) packet[i] = static_cast<char>(std::tolower(packet[i]));
  return packet;
}

std::string Garbled(std::string packet) {
  // Byte 30 is the last 9 of "2:5020/999": 14 bytes of tag and length, 6 of "{EMSI}", a brace,
  // then ten of address. It changes after the CRC was computed, so the framing holds and only the
  // check fails.
  packet[30] ^= 0x20;
  return packet;
}

// Splits what the engine writes into its sequences ("EMSI_INQ", "EMSI_DAT"
// ...) and hands each to the remote's script.
class EmsiRemote {
 public:
  explicit EmsiRemote(test::ScriptedLine& line) : line_(line) {
    line_.peer = [this](std::string_view bytes) {
      for (char c : bytes) {
        if (c != '\r') {
          pending_ += c;
          continue;
        }
        // The 8 characters from the tag on leave out the CRC or the packet body. Each run up to a
        // carriage return must contain "EMSI_", or substr throws.
        std::string name = pending_.substr(pending_.find("EMSI_"), 8);
        pending_.clear();
        seen.push_back(name);
        times.push_back(line_.now());
        // This runs inside the engine's Write, so a reply sent without delay is waiting before the
        // engine reads again.
        if (onSequence) onSequence(name);
      }
    };
  }
  int Count(const std::string& name) const {
    int n = 0;
    for (const std::string& s : seen) n += s == name;
    return n;
  }
  std::function<void(const std::string&)> onSequence;
  std::vector<std::string> seen;
  std::vector<int64_t> times;

 private:
  test::ScriptedLine& line_;
  std::string pending_;
};

class EmsiExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ConfigureTestSystem();
    work.calledAddress = test::kCalled;
  }
  int Run() {
    PortSettings com{};
    com.dataBits = 8;
    HandshakeLink link(line, clock, sink, work, &com);
    return RunEmsiExchange(link);
  }
  // Answers our packet with ACK, then sends `packets` one after another,
  // one for each EMSI_NAK (the last one again when they run out).
  void AckThenSend(std::vector<std::string> packets) {
    remote.onSequence = [this, packets](const std::string& name) {
      if (name == "EMSI_DAT") line.Send(kAck + packets[0]);
      // The first packet went out with the ACK, so the count is raised before it is used: the
      // first NAK gets packets[1]. With a single packet the index stays 0 and each NAK gets the
      // same one.
      if (name == "EMSI_NAK") line.Send(packets[std::min<size_t>(++naks, packets.size() - 1)]);
    };
  }

  // The order matters: the line holds a reference to the clock and the remote one to the line, so
  // each must be built after the one it uses.
  test::FakeClock clock;
  test::ScriptedLine line{clock};
  test::HandshakeRecorder sink;
  HandshakeWork work{};
  EmsiRemote remote{line};
  size_t naks = 0;
};

TEST_F(EmsiExchangeTest, CompletesAfterReqAndAckWithLowerCaseCrc) {
  remote.onSequence = [this](const std::string& name) {
    if (name == "EMSI_INQ") line.Send(kReq);
    if (name == "EMSI_DAT") line.Send(kAck + LowerCrc(RemotePacket()));
  };
  EXPECT_EQ(Run(), HS_OK);
  EXPECT_EQ(remote.seen, (std::vector<std::string>{"EMSI_INQ", "EMSI_DAT", "EMSI_ACK", "EMSI_ACK"}));
  EXPECT_EQ(sink.statuses(), (std::vector<std::string>{"Yeah, that's EMSI!", "Sending EMSI_DAT-packet", "Got ACK!",
                                                       "Waiting for reply...", "Yuck! That's good data!"}));
  EXPECT_EQ(sink.reports(), (std::vector<std::pair<std::string, int>>{{"EMSI", HS_OK}}));
  EXPECT_STREQ(work.emsiAddresses, "2:5020/999@FIDONET");
  EXPECT_STREQ(work.identSystem, "TEST STATION");
  // Our packet went out whole, in one write.
  EXPECT_EQ(Occurrences(line.written(), "{IDENT}{[Back\\5CSlash BBS]"), 1);
}

TEST_F(EmsiExchangeTest, SilentRemoteGetsOurPacketEveryTwentySecondsForAMinute) {
  EXPECT_EQ(Run(), HS_FAILED);
  EXPECT_EQ(remote.times, (std::vector<int64_t>{0, 0, 20000, 40000, 60000}));  // INQ, then four packets
  EXPECT_EQ(sink.reports(), (std::vector<std::pair<std::string, int>>{{"EMSI", HS_FAILED}}));
}

TEST_F(EmsiExchangeTest, NakedPacketIsSentAgainAtOnceSevenTimesAtMost) {
  remote.onSequence = [this](const std::string& name) {
    if (name == "EMSI_DAT") line.Send(kNak, 100);
  };
  EXPECT_EQ(Run(), HS_FAILED);
  EXPECT_EQ(remote.Count("EMSI_DAT"), 7);
  // Packets go out at 0, 100 and so on up to 600 ms. After the seventh NAK the engine gives up
  // without another 20-s wait.
  EXPECT_LT(clock.NowMs(), 1000);
}

// EMSI_REQ says "not seen yet": no resend until 20 s after the last packet,
// and still the end after 60 s.
TEST_F(EmsiExchangeTest, ReqKeepsThePhaseWaitingWithinItsMinute) {
  for (int k = 1; k <= 20; ++k) line.Send(kReq, 5000 * k);
  EXPECT_EQ(Run(), HS_FAILED);
  // The remote speaks every 5 s up to 100 s, so it is still talking when the phase ends. Resends
  // come at 25000 and 50000, and the end at 65000 is the first arrival past the 60-s limit.
  EXPECT_EQ(remote.times, (std::vector<int64_t>{0, 0, 25000, 50000}));
  EXPECT_EQ(clock.NowMs(), 65000);
}

TEST_F(EmsiExchangeTest, GarbledPacketsAreNakedFiveTimesThenTheExchangeFails) {
  AckThenSend({Garbled(RemotePacket())});
  EXPECT_EQ(Run(), HS_FAILED);
  EXPECT_EQ(remote.Count("EMSI_NAK"), 5);
  // The first packet and the answers to five NAKs make six garbled ones; the sixth is not answered
  // with a NAK.
  EXPECT_EQ(sink.Count("Data was garbled!"), 6);
  EXPECT_EQ(remote.Count("EMSI_ACK"), 0);
}

TEST_F(EmsiExchangeTest, GarbledOnceThenGood) {
  AckThenSend({Garbled(RemotePacket()), RemotePacket()});
  EXPECT_EQ(Run(), HS_OK);
  EXPECT_EQ(remote.Count("EMSI_NAK"), 1);
  EXPECT_EQ(remote.Count("EMSI_ACK"), 2);
}

TEST_F(EmsiExchangeTest, SilenceAfterAckIsNakedEveryTwentySecondsForAMinute) {
  remote.onSequence = [this](const std::string& name) {
    if (name == "EMSI_DAT") line.Send(kAck);
  };
  EXPECT_EQ(Run(), HS_FAILED);
  EXPECT_EQ(remote.Count("EMSI_NAK"), 2);
  EXPECT_EQ(clock.NowMs(), 65000);
}

TEST_F(EmsiExchangeTest, HeartbeatHoldsOffTheNakButNotTheMinute) {
  remote.onSequence = [this](const std::string& name) {
    if (name != "EMSI_DAT") return;
    line.Send(kAck);
    // A beat every 4 s leaves no 20-s silence to bring on a NAK. The beats run to 120 s, so the
    // end near 60 s comes from the limit; 15 beats fall within that minute, and the test asks for
    // at least 14.
    for (int k = 1; k <= 30; ++k) line.Send(kHbt, 4000 * k);
  };
  EXPECT_EQ(Run(), HS_FAILED);
  EXPECT_EQ(remote.Count("EMSI_NAK"), 0);
  EXPECT_GE(sink.Count("Puuuh-Tup goes the heartbeat"), 14);
  EXPECT_LE(clock.NowMs(), 66000);
}

TEST_F(EmsiExchangeTest, SessionPassword) {
  struct Case {
    FidoAddress called;
    const char* remotePassword;
    int result;
  };
  const Case cases[] = {
      {test::kCalled, "SECRET", HS_OK},           // case ignored
      {test::kCalled, "other", HS_BAD_PASSWORD},  // no ACK then
      {test::kCalled, "", HS_BAD_PASSWORD},
      {{2, 5020, 1, 0}, "anything", HS_OK},  // none configured: not examined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remotePassword);
    test::FakeClock caseClock;
    test::ScriptedLine caseLine(caseClock);
    test::HandshakeRecorder caseSink;
    EmsiRemote caseRemote(caseLine);
    caseRemote.onSequence = [&](const std::string& name) {
      if (name == "EMSI_DAT") caseLine.Send(kAck + RemotePacket(c.remotePassword));
    };
    HandshakeWork caseWork{};
    caseWork.calledAddress = c.called;
    HandshakeLink link(caseLine, caseClock, caseSink, caseWork, nullptr);
    EXPECT_EQ(RunEmsiExchange(link), c.result);
    EXPECT_EQ(caseRemote.Count("EMSI_ACK"), c.result == HS_OK ? 2 : 0);
    EXPECT_EQ(caseSink.reports().back().second, c.result);
  }
}

TEST_F(EmsiExchangeTest, SequenceReaderDropsNoiseAndBrokenPrefixes) {
  // "EEMSI_" breaks the match at the second E, and that E does not start a
  // new one; the following sequence is found whole.
  line.Send("noise**EEMSI_ACK\r\x11**EMSI_NAKEEC3\r");
  HandshakeLink link(line, clock, sink, work, nullptr);
  EXPECT_EQ(ReceiveEmsiSequence(link, 5000), "EMSI_NAKEEC3");
  // The first read finds its bytes already there and takes no time; the second waits out its 5000
  // ms, which the clock check confirms.
  EXPECT_EQ(ReceiveEmsiSequence(link, 5000), "");
  EXPECT_EQ(clock.NowMs(), 5000);
}

TEST_F(EmsiExchangeTest, OverlongSequenceIsCutAndFailsItsCheck) {
  std::string huge = RemotePacket();
  // The x's go in after the address field, once length and CRC are fixed. The single garbled
  // report shows that the cut-off rest is not taken for a second packet; the NAK then brings the
  // good one.
  huge.insert(40, std::string(2000, 'x'));
  AckThenSend({huge, RemotePacket()});
  EXPECT_EQ(Run(), HS_OK);
  EXPECT_EQ(sink.Count("Data was garbled!"), 1);
}

}  // namespace
}  // namespace orba
