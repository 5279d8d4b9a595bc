// The Hello packet byte for byte, what its fields become in the session's
// result, and the WaZOO exchange against scripted remotes in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "platform/fixed_text.h"
#include "protocols/handshake_result.h"
#include "protocols/yoohoo.h"
#include "protocols/yoohoo_packet.h"
#include "support/fake_clock.h"
#include "support/handshake_fixture.h"
#include "support/scripted_line.h"

namespace orba {
namespace {

// Stores the low byte first whatever the host's byte order, so the expected packet does not lean
// on the memory layout under test: 240 becomes F0 00.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

TEST(HelloPacket, OwnPacketByteForByte) {
  test::ConfigureTestSystem();
  // Starts as zeros, so the comparison of all 128 bytes also demands zero padding behind the names
  // and in the fields not written here.
  uint8_t expected[128] = {};
  Put16(expected + 0, 'o');
  Put16(expected + 2, 1);
  Put16(expected + 6, 1);
  std::memcpy(expected + 10, "Back\\Slash BBS", 14);
  // The escape \xE4 ends at the "g", which is no hex digit, so the literal yields the five bytes
  // that are copied.
  std::memcpy(expected + 70, "J\xE4ger", 5);
  Put16(expected + 90, 2);
  Put16(expected + 92, 240);
  Put16(expected + 94, 5);
  std::memcpy(expected + 98, "Secret", 6);
  // 0x000C is 0x0004 plus 0x0008, the two bits that FillResultFromHello turns into CAPS_ZEDZIP and
  // CAPS_ZEDZAP.
  Put16(expected + 114, 0x000C);

  HelloPacket packet;
  std::memset(&packet, 0xAA, sizeof packet);  // every byte is set afresh
  BuildHello("Secret", &packet);
  EXPECT_EQ(std::memcmp(&packet, expected, sizeof expected), 0);
  // A fixed number is needed here because Framed calls HelloCrc itself; a wrong CRC would go
  // unnoticed wherever both sides of a comparison use it.
  EXPECT_EQ(HelloCrc(packet), 0x13C6);  // CRC-16/XMODEM computed elsewhere
}

TEST(HelloPacket, LongNamesAndPasswordsFillTheirFieldsWithoutTerminator) {
  test::ConfigureTestSystem();
  // Set after ConfigureTestSystem, which supplies the sysop name that the test above expects. The
  // 26 letters exceed the field of 20 bytes.
  CopyText(gConfig.mySystem.sysop, "Abcdefghijklmnopqrstuvwxyz");
  HelloPacket packet;
  BuildHello("LongPassword", &packet);
  EXPECT_EQ(std::string(packet.sysopName, 20), "Abcdefghijklmnopqrst");
  EXPECT_EQ(std::string(packet.password, 8), "LongPass");
  // The name takes bytes 70 to 89 and zone begins at 90, so a terminator written after 20 letters
  // would turn the zone into 0. Behind the password an unclipped copy would leave the "o" of
  // "LongPassword".
  EXPECT_EQ(packet.zone, 2);  // the field after each is intact
  EXPECT_EQ(packet.reserved1[0], 0);
}

TEST(HelloPacket, RemotePacketBecomesTheResult) {
  struct Case {
    uint16_t capabilities;
    uint16_t transferCaps;
  };
  // 0x000C sets both known bits and gives 3. 0xFFF3 sets all the others and gives 0, so unknown
  // capability bits must not leak into transferCaps.
  const Case cases[] = {{0x0000, 0}, {0x0004, CAPS_ZEDZIP}, {0x0008, CAPS_ZEDZAP}, {0x000C, 3}, {0xFFF3, 0}};
  for (const Case& c : cases) {
    HelloPacket hello{};
    hello.product = 0xFE;
    hello.productMajor = 2;
    hello.productMinor = 14;
    std::memset(hello.systemName, 'S', sizeof hello.systemName);  // no terminator at all
    std::memcpy(hello.sysopName, "Test Sysop", 10);
    hello.zone = 2;
    hello.net = 5020;
    hello.node = 999;
    // 65535 is the bit pattern 0xFFFF, which has to come out as point -1 in the result.
    hello.point = 65535;
    hello.capabilities = c.capabilities;
    HandshakeResult result{};
    // The AKA and the city are filled in beforehand to show that FillResultFromHello leaves alone
    // what it does not take from the Hello packet.
    result.remoteAkas[0] = {1, 2, 3, 0};
    CopyText(result.remoteCity, "kept");
    FillResultFromHello(hello, &result);
    EXPECT_EQ(result.protocolKind, PROTOCOL_WAZOO);
    EXPECT_EQ(result.remoteAddress.net, 5020);
    EXPECT_EQ(result.remoteAddress.point, -1);
    EXPECT_STREQ(result.remoteMailer, "FTSC product-code:FEh");
    EXPECT_STREQ(result.remoteVersion, "2.14");
    EXPECT_STREQ(result.remoteSysop, "Test Sysop");
    // The field is full of "S" without an end mark, so the copy must stop at the field's size and
    // then be cut to the 39 characters that the result keeps.
    EXPECT_EQ(std::string(result.remoteSystem), std::string(39, 'S'));
    EXPECT_EQ(result.transferCaps, c.transferCaps) << c.capabilities;
    EXPECT_EQ(result.remoteAkas[0].net, 2);
    EXPECT_STREQ(result.remoteCity, "kept");
  }
}

// Builds the scripted remote's packet on a zeroed struct, so the fields not set here, such as the
// point, are 0.
HelloPacket RemoteHello(const char* password) {
  HelloPacket hello{};
  hello.signal = 'o';
  hello.helloVersion = 1;
  hello.product = 0xFE;
  std::memcpy(hello.systemName, "Test Station", 12);
  std::memcpy(hello.sysopName, "Test Sysop", 10);
  hello.zone = 2;
  hello.net = 5020;
  hello.node = 999;
  // The copy is limited to the field; a password that fills it gets no terminator, as in our own
  // packets.
  std::memcpy(hello.password, password, std::min(std::strlen(password), sizeof hello.password));
  hello.capabilities = 0x000C;
  return hello;
}

// Puts a packet into its form on the line: header, 128 bytes, CRC, 131 bytes in total. The CRC
// goes high byte first, unlike the words inside the packet. With goodCrc false its lowest bit is
// flipped, so 0x13C6 would be sent as 13 C7 and the length stays right.
std::string Framed(const HelloPacket& hello, bool goodCrc = true) {
  uint16_t crc = HelloCrc(hello) ^ (goodCrc ? 0 : 1);
  return std::string(1, static_cast<char>(kHelloHeader)) +
         std::string(reinterpret_cast<const char*>(&hello), sizeof hello) + static_cast<char>(crc >> 8) +
         static_cast<char>(crc & 0xFF);
}

// A remote in the answering role.  It reads our writes as a stream: our
// packet (0x1F, 128 bytes, CRC) or single control bytes.
class YooHooRemote {
 public:
  // What the remote does when it is asked for its packet with ENQ.
  enum class OnEnq { kPacket, kBadCrc, kYooHoo, kSilent };

  // The callback keeps a pointer to this object, which therefore must stay at its address and live
  // as long as the line is written to.
  YooHooRemote(test::ScriptedLine& line, HelloPacket hello) : line_(line), hello_(hello) {
    line_.peer = [this](std::string_view bytes) {
      for (char c : bytes) Take(static_cast<uint8_t>(c));
    };
  }

  // Answers are used from the front, one per packet; an entry of 0 means that the remote stays
  // silent.
  std::deque<uint8_t> answersToOurPacket;  // ACK when empty
  std::deque<OnEnq> answersToEnq;          // kPacket when empty
  // Later packets get the YOOHOO too, but just those that the remote answers with ACK.
  int yooHooFromPacket = 1;                // sends YOOHOO after our n-th packet (0: never)
  bool answersYooHoo = true;               // with ENQ
  int ourPackets = 0;
  int enqs = 0;
  std::string controls;  // every control byte we sent

 private:
  // Sorts our output byte by byte. While packetBytes_ is above 0 the byte belongs to a packet and
  // must not be read as a control: our node number 5 puts an 0x05 into the packet, the same value
  // as ENQ.
  void Take(uint8_t byte) {
    if (packetBytes_ > 0) {
      if (--packetBytes_ == 0) TookOurPacket();
      return;
    }
    controls += static_cast<char>(byte);
    if (byte == kHelloHeader) {
      // 128 bytes of packet and 2 of CRC follow the header. The CRC is not checked here;
      // ExchangesBothPackets compares the bytes instead.
      packetBytes_ = 130;
    } else if (byte == kEnq) {
      ++enqs;
      OnEnq what = answersToEnq.empty() ? OnEnq::kPacket : answersToEnq.front();
      if (!answersToEnq.empty()) answersToEnq.pop_front();
      if (what == OnEnq::kPacket) line_.Send(Framed(hello_), 50);
      if (what == OnEnq::kBadCrc) line_.Send(Framed(hello_, false), 50);
      if (what == OnEnq::kYooHoo) line_.Send(std::string(1, static_cast<char>(kYooHoo)), 50);
    } else if (byte == kYooHoo && answersYooHoo && !finished_) {
      // Our YOOHOO after the ACK closes the exchange. Without the test of finished_, the remote
      // would answer it with an ENQ and ask for another cycle.
      line_.Send(std::string(1, static_cast<char>(kEnq)), 50);
    } else if (byte == kAck) {
      finished_ = true;  // our ACK: its packet arrived
    }
  }
  void TookOurPacket() {
    ++ourPackets;
    uint8_t answer = answersToOurPacket.empty() ? kAck : answersToOurPacket.front();
    if (!answersToOurPacket.empty()) answersToOurPacket.pop_front();
    if (answer) line_.Send(std::string(1, static_cast<char>(answer)), 50);
    // With yooHooFromPacket at 2, the first packet gets a bare ACK and the second gets ACK and
    // YOOHOO.
    if (answer == kAck && yooHooFromPacket > 0 && ourPackets >= yooHooFromPacket) line_.Send(std::string(1, static_cast<char>(kYooHoo)), 50);
  }

  test::ScriptedLine& line_;
  HelloPacket hello_;
  int packetBytes_ = 0;
  bool finished_ = false;
};

class WazooExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ConfigureTestSystem();
    work.calledAddress = test::kCalled;
  }
  int Run() {
    HandshakeLink link(line, clock, sink, work, nullptr);
    return RunWazooExchange(link);
  }

  // The order of these members matters: the line is built on the clock, and the remote hooks
  // itself into the line.
  test::FakeClock clock;
  test::ScriptedLine line{clock};
  test::HandshakeRecorder sink;
  HandshakeWork work{};
  // The lower-case password differs from the "Secret" in our own packet, so the successful runs
  // also depend on a comparison that ignores case.
  YooHooRemote remote{line, RemoteHello("secret")};
};

TEST_F(WazooExchangeTest, ExchangesBothPackets) {
  EXPECT_EQ(Run(), HS_OK);
  EXPECT_EQ(sink.statuses(),
            (std::vector<std::string>{"Sending Hello-packet", "ACK!", "YooHoo/2U2", "Sending ENQ...",
                                      "Header received!", "Got Hello-packet!", "CRC ok!", "End of WaZOO"}));
  EXPECT_EQ(sink.reports(), (std::vector<std::pair<std::string, int>>{{"WaZOO", HS_OK}}));
  HelloPacket own;
  BuildHello("Secret", &own);
  // The first 131 bytes are our framed packet; the three controls after them are the rest of what
  // we send in a smooth exchange.
  EXPECT_EQ(line.written().substr(0, 131), Framed(own));
  EXPECT_EQ(line.written().substr(131), "\x05\x06\xF1");  // ENQ, then ACK and YOOHOO
  HelloPacket theirs = RemoteHello("secret");
  EXPECT_EQ(std::memcmp(&work.hello, &theirs, sizeof theirs), 0) << "the remote's packet replaced ours";
}

TEST_F(WazooExchangeTest, QuestionMarkOrEnqGetsOurPacketAgain) {
  // Three requests for a repeat and then an ACK make four packets. The remote's YOOHOO comes after
  // the fourth, since it follows an ACK.
  remote.answersToOurPacket = {kHelloAgain, kEnq, kHelloAgain, kAck};
  EXPECT_EQ(Run(), HS_OK);
  EXPECT_EQ(remote.ourPackets, 4);
  EXPECT_EQ(sink.Count("Sending Hello-packet"), 4);
  EXPECT_EQ(sink.Count("?"), 2);
  EXPECT_EQ(sink.Count("ENQ? Out of sync?"), 1);
}

TEST_F(WazooExchangeTest, MissingAckIsNoError) {
  remote.answersToOurPacket = {0};  // says nothing for 30 s ...
  remote.yooHooFromPacket = 0;
  // Queued before the run, this arrives half a second after the 30 s wait for the ACK has ended.
  line.Send(std::string(1, static_cast<char>(kYooHoo)), 30500);  // ... then its YooHoo
  EXPECT_EQ(Run(), HS_OK);
  EXPECT_EQ(sink.statuses()[1], "Timeout");
}

TEST_F(WazooExchangeTest, YooHooInsteadOfHeaderAsksAgainWithoutARetry) {
  // Twelve resyncs are more than the ten retries after which a fetch gives up, so the run would
  // fail if they were counted. The thirteenth ENQ finds the queue empty and gets the packet.
  remote.answersToEnq.assign(12, YooHooRemote::OnEnq::kYooHoo);
  EXPECT_EQ(Run(), HS_OK);
  EXPECT_EQ(remote.enqs, 13);
  EXPECT_EQ(sink.Count("YooHoo? Resync!"), 12);
}

TEST_F(WazooExchangeTest, BadCrcIsAskedForAgain) {
  // One bad packet, then the default. The remote ignores the "?" apart from recording it, so the
  // good packet comes with a further ENQ.
  remote.answersToEnq = {YooHooRemote::OnEnq::kBadCrc};
  EXPECT_EQ(Run(), HS_OK);
  EXPECT_EQ(sink.Count("CRC wrong!"), 1);
  EXPECT_EQ(sink.Count("Try again"), 1);
  EXPECT_NE(remote.controls.find(static_cast<char>(kHelloAgain)), std::string::npos);
}

TEST_F(WazooExchangeTest, TenTimeOutsEndTheFetchAndASilentRemoteEndsTheExchange) {
  // Exactly ten silent answers: an eleventh ENQ would be given the packet and the expected failure
  // would not occur.
  remote.answersToEnq.assign(10, YooHooRemote::OnEnq::kSilent);
  remote.answersYooHoo = false;
  EXPECT_EQ(Run(), HS_NO_ANSWER);
  EXPECT_EQ(remote.enqs, 10);
  EXPECT_EQ(sink.Count("Retry++"), 10);
  EXPECT_EQ(sink.Count("Retry-count expired"), 1);
  // Kept in a variable so that both iterators below come from the same vector.
  auto statuses = sink.statuses();
  EXPECT_EQ(std::vector<std::string>(statuses.end() - 3, statuses.end()),
            (std::vector<std::string>{"Retry-count expired", "YooHoo", "End of WaZOO"}));
  EXPECT_EQ(sink.reports(), (std::vector<std::pair<std::string, int>>{{"WaZOO", HS_NO_ANSWER}}));
}

// The first cycle ends without the remote's YooHoo; ours brings its ENQ
// and a second cycle, which completes.
TEST_F(WazooExchangeTest, RemoteWithoutYooHooIsAskedWithOursAndCycles) {
  // The first packet brings an ACK alone. After the time-out our YOOHOO is answered with ENQ, and
  // the second packet then brings ACK and YOOHOO.
  remote.yooHooFromPacket = 2;
  EXPECT_EQ(Run(), HS_OK);
  EXPECT_EQ(sink.Count("Timeout! Start from beginning"), 1);
  EXPECT_EQ(sink.Count("YooHoo"), 1);
  EXPECT_EQ(sink.Count("Remote seems interested!"), 1);
  EXPECT_EQ(remote.ourPackets, 2);
}

TEST_F(WazooExchangeTest, SessionPassword) {
  struct Case {
    FidoAddress called;
    const char* remotePassword;
    int result;
  };
  // The password belongs to the called address: kCalled accepts its own in any case and refuses
  // another, while the third address accepts "anything".
  const Case cases[] = {
      {test::kCalled, "SECRET", HS_OK},
      {test::kCalled, "other", HS_BAD_PASSWORD},
      {{2, 5020, 1, 0}, "anything", HS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remotePassword);
    // Each case has its own clock, line, sink and remote, because finished_ and the recorded
    // reports would otherwise carry over.
    test::FakeClock caseClock;
    test::ScriptedLine caseLine(caseClock);
    test::HandshakeRecorder caseSink;
    YooHooRemote caseRemote(caseLine, RemoteHello(c.remotePassword));
    HandshakeWork caseWork{};
    caseWork.calledAddress = c.called;
    HandshakeLink link(caseLine, caseClock, caseSink, caseWork, nullptr);
    EXPECT_EQ(RunWazooExchange(link), c.result);
    EXPECT_EQ(caseSink.reports().back().second, c.result);
  }
}

}  // namespace
}  // namespace orba
