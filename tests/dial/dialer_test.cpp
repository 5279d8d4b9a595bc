// The dialer: result-list matching, the dial string, and whole dials against
// a scripted modem on a pty pair and against the virtual modem on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/config_store.h"
#include "settings/profile_pages.h"
#include "nodelist/nodelist_compiler.h"
#include "nodelist/nodelist_lookup.h"
#include "nodelist/nodelist_text.h"
#include "nodelist/v7_writer.h"
#include "platform/fixed_text.h"
#include "platform/worker.h"
#include "ports/dialer.h"
#include "ports/ports.h"
#include "support/port_fixture.h"
#include "support/socat_pty_pair.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

void SetList(ResultText* list, std::vector<const char*> texts) {
  for (int i = 0; i < kMaxResults; ++i) orba::CopyText(list[i], sizeof(ResultText), i < (int)texts.size() ? texts[i] : "");
}

TEST(ResultCodeInList, StarEmptyEntriesAndCase) {
  struct Case {
    std::vector<const char*> list;
    const char* line;
    int expected;
  } cases[] = {
      {{"CONNECT*"}, "CONNECT", 1},
      {{"CONNECT*"}, "CONNECT 33600/ARQ", 1},
      {{"CONNECT"}, "CONNECT 33600/ARQ", 0},
      {{"CONNECT"}, "CONNECT", 1},
      {{"*"}, "anything at all", 1},
      {{"connect*"}, "CONNECT 9600", 0},  // case counts
      {{"", "BUSY"}, "BUSY", 0},          // an empty first entry ends the list
      {{"NO CARRIER", "BUSY", "NO DIALTONE"}, "NO DIALTONE", 1},
      {{"BUSY"}, "BUS", 0},
      {{"RING*"}, "RIN", 0},
  };
  for (const Case& c : cases) {
    ResultText list[kMaxResults];
    SetList(list, c.list);
    EXPECT_EQ(ResultCodeInList(c.line, list), c.expected) << c.line;
  }
}

TEST(BuildDialString, JoinsPrefixPhoneSuffixAndCuts) {
  ModemProfile m{};
  orba::CopyText(m.dialPrefix, "ATDT");
  orba::CopyText(m.dialSuffix, "|");
  EXPECT_EQ(BuildDialString(m, "0049-40 123"), "ATDT0049-40 123|");
  std::string longPhone(120, '5');
  EXPECT_EQ(BuildDialString(m, longPhone.c_str()).size(), kDialStringLimit);
}

class Collect : public DialReporter {
 public:
  void StatusText(const char* text) override {
    std::lock_guard lock(mutex);
    texts.emplace_back(text);
  }
  std::vector<std::string> Texts() {
    std::lock_guard lock(mutex);
    return texts;
  }
  std::mutex mutex;
  std::vector<std::string> texts;
};

ModemProfile ScriptedModemProfile(uint16_t dialTimeout) {
  ModemProfile m{};
  orba::CopyText(m.init, "ATZ|");
  orba::CopyText(m.dialPrefix, "ATDT");
  orba::CopyText(m.dialSuffix, "|");
  SetList(m.positiveResults, {"CONNECT*"});
  SetList(m.negativeResults, {"BUSY", "NO CARRIER"});
  SetList(m.otherResults, {"OK", "ATZ", "ATDT*", "RINGING"});
  m.dialTimeout = dialTimeout;
  return m;
}

// Port 0 is side A of a socat pty pair; the scripted modem holds side B.
class DialOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    pair = std::make_unique<orba::test::SocatPtyPair>(scratch.Path());
    ASSERT_TRUE(pair->ready()) << "socat could not make a pty pair";
    gConfig.Clear();
    gConfig.comPorts.push_back(orba::test::ComEntry(pair->a(), "Modem"));
    ASSERT_EQ(OpenPorts(), 0);
    modemFd = open(pair->b().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(modemFd, 0);
    termios tio{};
    tcgetattr(modemFd, &tio);
    cfmakeraw(&tio);
    tcsetattr(modemFd, TCSANOW, &tio);
  }
  void TearDown() override {
    if (script.joinable()) script.join();
    ClosePorts();
    if (modemFd >= 0) close(modemFd);
    gConfig.Clear();
  }
  // The modem: waits for the dial command's CR, then sends `answer`.
  void AnswerDialWith(std::string answer, int delayMs = 0) {
    script = std::thread([this, answer, delayMs] {
      std::string seen;
      auto t = Clock::now();
      while (MsSince(t) < 5000 && seen.find("ATDT") == std::string::npos) Read(&seen);
      while (MsSince(t) < 5000 && seen.find('\r', seen.find("ATDT")) == std::string::npos) Read(&seen);
      received = seen;
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      if (!answer.empty()) (void)!write(modemFd, answer.data(), answer.size());
    });
  }
  void Read(std::string* seen) {
    pollfd p{modemFd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) return;
    char buf[256];
    ssize_t n = read(modemFd, buf, sizeof buf);
    if (n > 0) seen->append(buf, static_cast<size_t>(n));
  }
  int Dial(const char* phone) {
    return RunComDial(PortId{PORT_COM, 0, 0}, phone, reporter, resultText, sizeof resultText);
  }

  orba::test::TempDir scratch{orba::test::EnterDir::Yes};
  orba::test::Caught caught;
  std::unique_ptr<orba::test::SocatPtyPair> pair;
  int modemFd = -1;
  std::thread script;
  std::string received;
  Collect reporter;
  char resultText[53] = {};
};

TEST_F(DialOnPty, PositiveLineConnectsAndIndifferentLinesAreShown) {
  gConfig.modems.push_back(ScriptedModemProfile(10));
  AnswerDialWith("\r\nOK\r\n\r\nRINGING\r\n\r\nCONNECT 33600/ARQ\r\n");
  EXPECT_EQ(Dial("0049-40 123"), DIAL_CONNECT);
  script.join();
  EXPECT_NE(received.find("ATZ\r"), std::string::npos);
  // The number reaches the modem as stored, between prefix and suffix.
  EXPECT_NE(received.find("ATDT0049-40 123\r"), std::string::npos) << received;
  EXPECT_STREQ(resultText, "CONNECT 33600/ARQ");
  std::vector<std::string> want = {"indifferent resultcode: OK", "indifferent resultcode: RINGING",
                                   "positive resultcode: CONNECT 33600/ARQ"};
  EXPECT_EQ(reporter.Texts(), want);
}

TEST_F(DialOnPty, NegativeUnknownAndBothLists) {
  struct Case {
    const char* answer;
    int result;
    const char* text;
  } cases[] = {
      {"\r\nBUSY\r\n", DIAL_NEGATIVE, "BUSY"},
      {"\r\nVOICE\r\n", DIAL_UNKNOWN, "VOICE"},
  };
  gConfig.modems.push_back(ScriptedModemProfile(10));
  for (const Case& c : cases) {
    reporter.texts.clear();
    AnswerDialWith(c.answer);
    EXPECT_EQ(Dial("1"), c.result) << c.answer;
    script.join();
    EXPECT_STREQ(resultText, c.text);
    PortFlushInput(PortId{PORT_COM, 0, 0});
  }
  // A line in the positive and the negative list counts as positive.
  SetList(gConfig.modems[0].negativeResults, {"CONNECT 2400"});
  AnswerDialWith("CONNECT 2400\r");
  EXPECT_EQ(Dial("1"), DIAL_CONNECT);
}

TEST_F(DialOnPty, SilenceEndsAtTheTimeOutWithThePartialLine) {
  gConfig.modems.push_back(ScriptedModemProfile(1));
  AnswerDialWith("CONN");
  auto t = Clock::now();
  EXPECT_EQ(Dial("1"), DIAL_TIMEOUT);
  long ms = MsSince(t);
  EXPECT_GE(ms, 1000);
  EXPECT_LT(ms, 3500);
  EXPECT_STREQ(resultText, "CONN");
  ASSERT_FALSE(reporter.Texts().empty());
  EXPECT_EQ(reporter.Texts().back(), "CONN");
}

TEST_F(DialOnPty, ZeroTimeOutEndsAtTheFirstQuietPoll) {
  gConfig.modems.push_back(ScriptedModemProfile(0));
  auto t = Clock::now();
  EXPECT_EQ(Dial("1"), DIAL_TIMEOUT);
  EXPECT_LT(MsSince(t), 1500);
  EXPECT_STREQ(resultText, "");
}

TEST_F(DialOnPty, PauseInThePrefixWhileAnswersAreRead) {
  ModemProfile m = ScriptedModemProfile(10);
  orba::CopyText(m.dialPrefix, "~~ATDT");
  gConfig.modems.push_back(m);
  AnswerDialWith("CONNECT 9600\r");
  auto t = Clock::now();
  EXPECT_EQ(Dial("77"), DIAL_CONNECT);
  EXPECT_GE(MsSince(t), 1000);  // two pauses of 500 ms before the command
}

TEST_F(DialOnPty, TheDialWriterIsEndedBeforeTheResult) {
  // The suffix waits behind four pauses; the modem connects before it.
  ModemProfile m = ScriptedModemProfile(10);
  orba::CopyText(m.dialSuffix, "~~~~|");
  gConfig.modems.push_back(m);
  script = std::thread([this] {
    std::string seen;
    auto t = Clock::now();
    while (MsSince(t) < 5000 && seen.find("ATDT77") == std::string::npos) Read(&seen);
    (void)!write(modemFd, "CONNECT 9600\r", 13);
  });
  EXPECT_EQ(Dial("77"), DIAL_CONNECT);
  script.join();
  // Nothing of the dial string follows the result: the writer is gone.
  std::string after;
  auto t = Clock::now();
  while (MsSince(t) < 2500) Read(&after);
  EXPECT_EQ(after.find('\r'), std::string::npos) << after;
}

TEST_F(DialOnPty, AStoppedDialEndsAtOnceAndReportsNothing) {
  gConfig.modems.push_back(ScriptedModemProfile(60));
  int result = 0;
  auto t = Clock::now();
  {
    std::jthread worker = orba::StartWorker([&](std::stop_token) { result = Dial("1"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  EXPECT_EQ(result, DIAL_STOPPED);
  EXPECT_LT(MsSince(t), 1500);
}

// The virtual modem ("TCP" port) dials a listener on loopback.
TEST(DialVirtualModem, ConnectsToAListenerAndIsBusyWhenRefused) {
  orba::test::TempDir scratch{orba::test::EnterDir::Yes};
  orba::test::Caught caught;
  gConfig.Clear();
  gConfig.comPorts.push_back(orba::test::ComEntry("TCP", "Net", 19200));
  ModemProfile m = ScriptedModemProfile(10);
  orba::CopyText(m.init, "ATZ|~ATE0|");
  orba::CopyText(m.dialSuffix, "|");
  SetList(m.otherResults, {"OK", "ATZ", "ATE0"});
  gConfig.modems.push_back(m);
  ASSERT_EQ(OpenPorts(), 0);
  uint16_t listenPort = 0;
  int listener = orba::test::Listen(4, &listenPort);
  ASSERT_GE(listener, 0);

  Collect reporter;
  char resultText[53] = {};
  std::string phone = "127.0.0.1:" + std::to_string(listenPort);
  EXPECT_EQ(RunComDial(PortId{PORT_COM, 0, 0}, phone.c_str(), reporter, resultText, sizeof resultText),
            DIAL_CONNECT);
  EXPECT_STREQ(resultText, "CONNECT 19200");
  EXPECT_NE(PortCarrier(PortId{PORT_COM, 0, 0}), 0);
  PortHangUp(PortId{PORT_COM, 0, 0});

  // Nobody listens any more: the call is refused.
  close(listener);
  EXPECT_EQ(RunComDial(PortId{PORT_COM, 0, 0}, phone.c_str(), reporter, resultText, sizeof resultText),
            DIAL_NEGATIVE);
  EXPECT_STREQ(resultText, "BUSY");
  ClosePorts();
  gConfig.Clear();
}

// A port and a modem profile as the settings notebook makes them new, and a
// node compiled from a nodelist line with INA and IFC: the dial reaches the
// node's listener on loopback without any edit.
TEST(DialVirtualModem, FirstValuesReachANodeCompiledFromTheNodelist) {
  orba::test::TempDir scratch{orba::test::EnterDir::Yes};
  orba::test::Caught caught;
  uint16_t listenPort = 0;
  int listener = orba::test::Listen(4, &listenPort);
  ASSERT_GE(listener, 0);

  std::vector<nlc::TextEntry> nodes;
  std::vector<nlc::Problem> problems;
  nlc::ReadNodelist("Zone,2,Europe,Brussels,Zone_Coordinator,-Unpublished-,300,CM,IBN\n"
                    ",7,Loopback_BBS,Here,Local_Sysop,-Unpublished-,300,ICM,INA:127.0.0.1,IFC:" +
                        std::to_string(listenPort) + "\n",
                    0, &nodes, &problems);
  ASSERT_TRUE(problems.empty());
  nlc::CompileCounts counts;
  std::string failed;
  const std::string nodelist = scratch.Slash();
  ASSERT_EQ(nlc::WriteVersion7(nodelist, nlc::CompileEntries(nodes, {}, nlc::DefaultTypeTable(), &counts), &failed), 0);
  NodelistRequest request{};
  request.keyKind = KeyKind::Address;
  request.key.address = {2, 2, 7, 0};
  LookUpNodesIn(nodelist.c_str(), true, &request, nullptr);
  ASSERT_EQ(request.count, 1);
  const NodeRecord node = request.results[0];
  delete[] request.results;

  gConfig.Clear();
  PortEntry port{};
  orba::settings::NewComPort(&port);
  gConfig.comPorts.push_back(port);
  ModemProfile modem{};
  orba::settings::NewModem(&modem);
  gConfig.modems.push_back(modem);
  // The profile serves the node on the port (what the scheduler looks at).
  EXPECT_EQ(modem.modemTypes[0], node.modemType);
  EXPECT_STREQ(modem.portCodes[0], port.codename);

  ASSERT_EQ(OpenPorts(), 0);
  Collect reporter;
  char resultText[53] = {};
  EXPECT_EQ(RunComDial(PortId{PORT_COM, 0, 0}, node.phone, reporter, resultText, sizeof resultText), DIAL_CONNECT);
  EXPECT_STREQ(resultText, "CONNECT 38400");
  const std::string dialEcho = std::string("indifferent resultcode: ATDT") + node.phone;
  EXPECT_EQ(reporter.Texts(), (std::vector<std::string>{"indifferent resultcode: ATZ", "indifferent resultcode: OK",
                                                         dialEcho, "positive resultcode: CONNECT 38400"}));
  PortHangUp(PortId{PORT_COM, 0, 0});
  ClosePorts();
  close(listener);
  gConfig.Clear();
}

}  // namespace
