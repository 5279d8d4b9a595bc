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

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/config_store.h"
#include "nodelist/nodelist_compiler.h"
#include "nodelist/nodelist_lookup.h"
#include "nodelist/nodelist_text.h"
#include "nodelist/v7_writer.h"
#include "platform/console_loop.h"
#include "platform/fixed_text.h"
#include "platform/phase_runner.h"
#include "platform/worker.h"
#include "ports/dial_phase.h"
#include "ports/dialer.h"
#include "ports/ports.h"
#include "settings/profile_pages.h"
#include "support/fake_clock.h"
#include "support/port_fixture.h"
#include "support/socat_pty_pair.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using orba::test::MsSince;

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
  // A phone from the nodelist cannot add modem commands of its own.
  EXPECT_EQ(BuildDialString(m, "123|AT&F~~ATDT999\r\x7f"), "ATDT123AT&FATDT999|");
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
// The dial runs on a worker of its own, on a clock that the test moves: the
// polls, the "~" pauses and the time-out pass when the test says so.
class DialOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    pair = std::make_unique<orba::test::SocatPtyPair>(scratch.Path());
    ASSERT_TRUE(pair->ready()) << "socat could not make a pty pair";
    gConfig.Clear();
    gConfig.comPorts.push_back(orba::test::ComEntry(pair->a(), "Modem"));
    ASSERT_EQ(OpenPorts(), 0);
    modemFd = pair->OpenModemSide();
    ASSERT_GE(modemFd, 0);
  }
  void TearDown() override {
    dial.Stop();
    if (script.joinable()) script.join();
    ClosePorts();
    if (modemFd >= 0) close(modemFd);
    gConfig.Clear();
  }
  // The modem: waits for `command` and the CR after it, then sends `answer`.
  void AnswerDialWith(std::string answer, std::string command = "ATDT", bool waitForCr = true) {
    if (script.joinable()) script.join();
    script = std::thread([this, answer, command, waitForCr] {
      std::string seen;
      auto t = Clock::now();
      while (MsSince(t) < 5000 && seen.find(command) == std::string::npos) Read(&seen);
      commandSeen = seen.find(command) != std::string::npos;
      while (waitForCr && MsSince(t) < 5000 && seen.find('\r', seen.find(command)) == std::string::npos) Read(&seen);
      received = seen;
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
  // What the modem side receives within `ms` of real time.
  std::string ReadFor(int ms) {
    std::string got;
    auto t = Clock::now();
    while (MsSince(t) < ms) Read(&got);
    return got;
  }
  void StartDial(const char* phone) {
    ended = false;
    dial.Start([this, phone = std::string(phone)](std::stop_token) {
      result = RunComDial(PortId{PORT_COM, 0, 0}, phone.c_str(), reporter, resultText, sizeof resultText, clock);
      ended = true;
    });
  }
  // Once the dial (with its writer: `sleepers` in all) waits on the clock,
  // moves the time on by `ms`.
  ::testing::AssertionResult Step(int ms, int sleepers = 1) {
    if (!clock.WaitForSleepers(sleepers)) return ::testing::AssertionFailure() << "the dial does not wait";
    clock.Advance(ms);
    return ::testing::AssertionSuccess();
  }
  // The dial waits on the clock and has not ended.
  bool DialWaits() { return clock.WaitForSleepers(1) && !ended; }
  // The dial's result once it has ended; -99 when it still waits (the end
  // of the test stops it).
  int Result() {
    auto t = Clock::now();
    while (!ended && MsSince(t) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ended) return -99;
    dial.Join();
    return result;
  }
  // The port holds `count` bytes from the modem (within 5 s).
  bool PortHolds(size_t count) {
    auto t = Clock::now();
    while (PortRxCount(PortId{PORT_COM, 0, 0}) < count && MsSince(t) < 5000)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return PortRxCount(PortId{PORT_COM, 0, 0}) >= count;
  }
  // A whole dial whose modem answers `answer` to the dial command: the
  // answer is there at the first poll.
  int Dial(const char* phone, const std::string& answer) {
    AnswerDialWith(answer);
    StartDial(phone);
    script.join();
    EXPECT_TRUE(PortHolds(answer.size()));
    EXPECT_TRUE(Step(kDialPollMs));
    return Result();
  }

  orba::test::TempDir scratch{orba::test::EnterDir::kYes};
  orba::test::Caught caught;
  std::unique_ptr<orba::test::SocatPtyPair> pair;
  int modemFd = -1;
  std::thread script;
  std::string received;
  std::atomic<bool> commandSeen{false};
  Collect reporter;
  char resultText[53] = {};
  orba::test::FakeClock clock{orba::test::FakeClock::Sleeps::kWait};
  std::atomic<bool> ended{false};
  int result = 0;
  orba::Worker dial;  // last: it ends before what it uses
};

TEST_F(DialOnPty, PositiveLineConnectsAndIndifferentLinesAreShown) {
  gConfig.modems.push_back(ScriptedModemProfile(10));
  EXPECT_EQ(Dial("0049-40 123", "\r\nOK\r\n\r\nRINGING\r\n\r\nCONNECT 33600/ARQ\r\n"), DIAL_CONNECT);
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
    EXPECT_EQ(Dial("1", c.answer), c.result) << c.answer;
    EXPECT_STREQ(resultText, c.text);
    PortFlushInput(PortId{PORT_COM, 0, 0});
  }
  // A line in the positive and the negative list counts as positive.
  SetList(gConfig.modems[0].negativeResults, {"CONNECT 2400"});
  EXPECT_EQ(Dial("1", "CONNECT 2400\r"), DIAL_CONNECT);
}

TEST_F(DialOnPty, SilenceEndsAtTheTimeOutWithThePartialLine) {
  gConfig.modems.push_back(ScriptedModemProfile(1));
  AnswerDialWith("CONN");
  StartDial("1");
  script.join();
  ASSERT_TRUE(PortHolds(4));
  ASSERT_TRUE(Step(500));
  EXPECT_TRUE(DialWaits()) << "half of the time-out has passed";
  ASSERT_TRUE(Step(500));
  EXPECT_EQ(Result(), DIAL_TIMEOUT);
  EXPECT_EQ(clock.NowMs(), 1000);
  EXPECT_STREQ(resultText, "CONN");
  ASSERT_FALSE(reporter.Texts().empty());
  EXPECT_EQ(reporter.Texts().back(), "CONN");
}

TEST_F(DialOnPty, ZeroTimeOutEndsAtTheFirstQuietPoll) {
  gConfig.modems.push_back(ScriptedModemProfile(0));
  StartDial("1");
  EXPECT_TRUE(DialWaits());
  ASSERT_TRUE(Step(kDialPollMs));
  EXPECT_EQ(Result(), DIAL_TIMEOUT);
  EXPECT_STREQ(resultText, "");
}

TEST_F(DialOnPty, PauseInThePrefixWhileAnswersAreRead) {
  ModemProfile m = ScriptedModemProfile(10);
  orba::CopyText(m.dialPrefix, "~~ATDT");
  gConfig.modems.push_back(m);
  AnswerDialWith("CONNECT 9600\r");
  StartDial("77");
  // The writer waits through its two pauses while the dial polls.
  ASSERT_TRUE(Step(kCommandPauseMs, 2));
  ASSERT_TRUE(clock.WaitForSleepers(2));
  EXPECT_EQ(ReadFor(100).find("ATDT"), std::string::npos) << "the command went out during the pauses";
  EXPECT_FALSE(commandSeen);
  ASSERT_TRUE(Step(kCommandPauseMs, 2));
  script.join();
  EXPECT_TRUE(commandSeen);
  ASSERT_TRUE(PortHolds(13));
  ASSERT_TRUE(Step(kDialPollMs));
  EXPECT_EQ(Result(), DIAL_CONNECT);
  EXPECT_EQ(clock.NowMs(), 1500);
}

TEST_F(DialOnPty, TheDialWriterIsEndedBeforeTheResult) {
  // The suffix waits behind four pauses; the modem connects before it.
  ModemProfile m = ScriptedModemProfile(10);
  orba::CopyText(m.dialSuffix, "~~~~|");
  gConfig.modems.push_back(m);
  AnswerDialWith("CONNECT 9600\r", "ATDT77", false);
  StartDial("77");
  script.join();
  ASSERT_TRUE(PortHolds(13));
  ASSERT_TRUE(Step(kDialPollMs, 2));
  EXPECT_EQ(Result(), DIAL_CONNECT);
  // Nothing of the dial string follows the result, however much time
  // passes: the writer is gone.
  clock.Advance(10000);
  std::string after = ReadFor(300);
  EXPECT_EQ(after.find('\r'), std::string::npos) << after;
}

TEST_F(DialOnPty, AStoppedDialEndsAtOnceAndReportsNothing) {
  gConfig.modems.push_back(ScriptedModemProfile(60));
  StartDial("1");
  ASSERT_TRUE(DialWaits());
  auto t = Clock::now();
  dial.Stop();
  EXPECT_LT(MsSince(t), 500);
  EXPECT_EQ(result, DIAL_STOPPED);
  EXPECT_TRUE(reporter.Texts().empty());
}

// The virtual modem ("TCP" port) dials a listener on loopback.
TEST(DialVirtualModem, ConnectsToAListenerAndIsBusyWhenRefused) {
  orba::test::TempDir scratch{orba::test::EnterDir::kYes};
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
  EXPECT_EQ(RunComDial(PortId{PORT_COM, 0, 0}, phone.c_str(), reporter, resultText, sizeof resultText, orba::SystemClock()),
            DIAL_CONNECT);
  EXPECT_STREQ(resultText, "CONNECT 19200");
  EXPECT_NE(PortCarrier(PortId{PORT_COM, 0, 0}), 0);
  PortHangUp(PortId{PORT_COM, 0, 0});

  // Nobody listens any more: the call is refused.
  close(listener);
  EXPECT_EQ(RunComDial(PortId{PORT_COM, 0, 0}, phone.c_str(), reporter, resultText, sizeof resultText, orba::SystemClock()),
            DIAL_NEGATIVE);
  EXPECT_STREQ(resultText, "BUSY");
  ClosePorts();
  gConfig.Clear();
}

// A port and a modem profile as the settings notebook makes them new, and a
// node compiled from a nodelist line with INA and IFC: the dial reaches the
// node's listener on loopback without any edit.
TEST(DialVirtualModem, FirstValuesReachANodeCompiledFromTheNodelist) {
  orba::test::TempDir scratch{orba::test::EnterDir::kYes};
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
  request.keyKind = KeyKind::kAddress;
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
  EXPECT_EQ(RunComDial(PortId{PORT_COM, 0, 0}, node.phone, reporter, resultText, sizeof resultText, orba::SystemClock()), DIAL_CONNECT);
  EXPECT_STREQ(resultText, "CONNECT 38400");
  const std::string dialEcho = std::string("indifferent resultcode: ATDT") + node.phone;
  EXPECT_EQ(reporter.Texts(), (std::vector<std::string>{"indifferent resultcode: ATZ", "indifferent resultcode: OK",
                                                         dialEcho, "positive resultcode: CONNECT 38400"}));
  PortHangUp(PortId{PORT_COM, 0, 0});
  ClosePorts();
  close(listener);
  gConfig.Clear();
}

// The dial phase on the console loop, as orba-poll runs it: the virtual
// modem dials a listener; the texts reach the view, the outcome the session.
TEST(DialPhase, RunsOnTheConsoleLoop) {
  struct Shown final : orba::PhaseView {
    void Show(bool visible) override { shown = visible; }
    void Append(USHORT field, const char* text) override { lines.push_back(std::to_string(field) + " " + text); }
    bool shown = false;
    std::vector<std::string> lines;
  } view;
  orba::test::TempDir scratch{orba::test::EnterDir::kYes};
  orba::test::Caught caught;
  gConfig.Clear();
  gConfig.comPorts.push_back(orba::test::ComEntry("TCP", "Net", 19200));
  gConfig.modems.push_back(ScriptedModemProfile(10));
  SetList(gConfig.modems[0].otherResults, {"OK", "ATZ", "ATDT*"});
  ASSERT_EQ(OpenPorts(), 0);
  uint16_t listenPort = 0;
  int listener = orba::test::Listen(4, &listenPort);
  ASSERT_GE(listener, 0);

  std::vector<intptr_t> results;
  std::unique_ptr<DialPhase> phase;
  orba::ConsoleLoop loop;  // after what its handles use: they go with it
  HWND session = loop.CreateHandle([&](ULONG msg, MPARAM mp1, MPARAM) -> MRESULT {
    if (msg == UM_DIAL_DONE) results.push_back(LONGFROMMP(mp1));
    if (msg == UM_DIAL_DONE || msg == WM_TIMER) WinPostMsg(nullptr, WM_QUIT, nullptr, nullptr);
    return nullptr;
  });
  WinStartTimer(0, session, 1, 20000);  // a dial that never ends ends the test
  HWND self = loop.CreateHandle([&](ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (phase) phase->Handle(msg, mp1, mp2);
    return nullptr;
  });
  phase = std::make_unique<DialPhase>(self, view, orba::SystemClock());
  DialArea area{};
  area.sessionWindow = session;
  area.port = PortId{PORT_COM, 0, 0};
  orba::CopyText(area.phone, "127.0.0.1:" + std::to_string(listenPort));
  WinSendMsg(self, UM_DIAL_START, &area, nullptr);
  EXPECT_TRUE(view.shown);
  EXPECT_EQ(area.dialWindow, self);
  EXPECT_NE(area.atomTable, nullptr);
  loop.Run();
  EXPECT_EQ(results, std::vector<intptr_t>{DIAL_CONNECT});
  EXPECT_STREQ(area.resultText, "CONNECT 19200");
  EXPECT_FALSE(view.shown);
  EXPECT_EQ(area.atomTable, nullptr);
  ASSERT_FALSE(view.lines.empty());
  EXPECT_EQ(view.lines.back(), "301 positive resultcode: CONNECT 19200\n");
  phase.reset();
  close(listener);
  ClosePorts();
  gConfig.Clear();
}

}  // namespace
