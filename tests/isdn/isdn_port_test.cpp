// ISDN ports in the port layer and the ISDN dial, against a module the test
// plays as an exchange: registration at OpenPorts and release at
// ClosePorts, the dial's steps and failures, the send window, the carrier
// and the far end's last bytes, and a COM port of the same index beside it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "capi/capi_format.h"
#include "config/config_store.h"
#include "fake_module.h"
#include "platform/fixed_text.h"
#include "platform/worker.h"
#include "ports/byte_pipe.h"
#include "ports/capi.h"
#include "ports/dialer.h"
#include "ports/ports.h"
#include "support/fake_clock.h"
#include "support/port_fixture.h"

namespace isdntest {
namespace {

using orba::test::Caught;
using SteadyClock = std::chrono::steady_clock;

constexpr PortId kIsdn0{PORT_ISDN, 0, 0};
constexpr PortId kCom0{PORT_COM, 0, 0};
// Both the registered block size and the Frames value of the profile. The send window the tests
// expect is three of these, 1536 bytes.
constexpr uint16_t kBlockLen = 512;

// The first three numbers reappear in the log text of a refused registration, which a test below
// compares.
IsdnPortEntry IsdnEntry(const std::string& codename) {
  IsdnPortEntry e{};
  e.maxMessages = 16;
  e.maxB2Connections = 1;
  e.maxB2Blocks = 7;
  e.maxB2BlockLen = kBlockLen;
  orba::CopyText(e.codename, codename);
  return e;
}

// The tests look for bChannel, infoMask and b2Frames in the messages sent. dialTimeout limits each
// wait of the dial to 30 s, so a dial that waits for both the D-channel and B3 may take 60 s.
IsdnProfile Profile() {
  IsdnProfile p{};
  p.bChannel = 1;
  p.infoMask = 0x44;
  p.service = 7;
  p.b2Protocol = 1;
  p.b2Frames = kBlockLen;
  p.b2AddressA = 3;
  p.b2AddressB = 1;
  p.b2Modulo = 8;
  p.b2WindowSize = 7;
  p.b3Protocol = 4;
  p.dialTimeout = 30;
  return p;
}

// Locked because a dial can report from a worker thread while the test reads. texts() returns a
// copy for the same reason.
class Statuses final : public DialReporter {
 public:
  void StatusText(const char* text) override {
    std::lock_guard lock(mutex_);
    texts_.emplace_back(text);
  }
  std::vector<std::string> texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    texts_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

class IsdnPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gConfig.Clear();
    gConfig.isdnPorts.push_back(IsdnEntry("Isdn"));
    gConfig.isdnProfiles.push_back(Profile());
  }
  void TearDown() override {
    // An ASSERT that ends a test early can leave gCapi.clock pointing at a FakeClock on that
    // test's stack, so the system clock goes back in before the ports are closed.
    gCapi.clock = &orba::SystemClock();
    // Runs before the fixture's members are destroyed, so the hook's references to module and
    // exchange still hold while the ports release.
    ClosePorts();
    gConfig.Clear();
  }

  // The ports open and the module answering as an exchange.
  void Open() {
    // The application id is known only after OpenPorts, so the exchange is attached afterwards and
    // answers nothing sent during the opening.
    ASSERT_EQ(OpenPorts(), 0);
    ASSERT_EQ(gConfig.isdnPorts[0].state, PORT_FREE);
    AnswerAsExchange(module, gConfig.isdnPorts[0].applId, exchange);
  }
  // The default number carries punctuation on purpose: only its digits may reach the exchange.
  int Dial(const char* phone = "+49 (30) 123-4567") {
    return RunIsdnDial(kIsdn0, phone, statuses, resultText, sizeof resultText);
  }
  // A data block that came from the far end.
  void FarEndSends(const std::string& bytes, uint16_t number) {
    // Each call writes to the start of the registered buffer, so Settle must see the block handled
    // before the next call overwrites it. `number` also serves as the block, cut to its low 8
    // bits.
    uint16_t appl = gConfig.isdnPorts[0].applId;
    auto* area = static_cast<uint8_t*>(module.bufferOf(appl));
    memcpy(area, bytes.data(), bytes.size());
    module.Deliver(appl, DataB3Ind(appl, number, kExchangeNcci, static_cast<uint16_t>(bytes.size()),
                                   capi::ToFarAddress(area), static_cast<uint8_t>(number)));
    ASSERT_TRUE(module.Settle());
  }
  // Clears from the inside out, first the B3 connection and then the call, both with the same
  // reason.
  void FarEndClears(uint16_t reason = 0x3490) {
    uint16_t appl = gConfig.isdnPorts[0].applId;
    module.Deliver(appl, ReasonInd(appl, 0x84, 0x300, kExchangeNcci, reason));
    module.Deliver(appl, ReasonInd(appl, 0x04, 0x301, kExchangePlci, reason));
    ASSERT_TRUE(module.Settle());
  }
  // Waits until the requests queued so far are handed over and answered.
  void Quiet() {
    // An empty queue shows only that the requests were handed over. Their answers may still be on
    // the delivery thread, hence the Settle afterwards.
    auto end = SteadyClock::now() + std::chrono::seconds(5);
    while (CapiQueuedMessages(gCapi.applId, false) > 0 && SteadyClock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(module.Settle());
  }
  // Subcommand 0x00 selects requests, leaving out the program's responses to indications of the
  // same command. The count runs from the start of the test, so callers compare differences.
  int CountTaken(uint8_t command) {
    std::vector<Bytes> taken = module.Taken();
    return static_cast<int>(
        std::count_if(taken.begin(), taken.end(), [&](const Bytes& m) { return m[4] == command && m[5] == 0x00; }));
  }
  std::string SentData() { return exchange.SentData(); }

  // Declared first, so it is built before the fake module and destroyed after it.
  Caught caught;
  FakeModule module;
  Exchange exchange;
  Statuses statuses;
  char resultText[53] = {};
};

TEST_F(IsdnPortTest, OpenPortsRegistersEachIsdnPortAndClosePortsReleasesWhatItRegistered) {
  gConfig.isdnPorts.push_back(IsdnEntry("Isdn2"));
  // A nonzero id together with PORT_FREE looks like a live registration. ClosePorts must not trust
  // these stored fields, or it would release id 7, which this run never registered.
  gConfig.isdnPorts[0].applId = 7;  // run-time fields of a profile written by an earlier run
  gConfig.isdnPorts[0].state = PORT_FREE;
  ClosePorts();
  EXPECT_EQ(module.releases(), 0) << "nothing registered yet";

  ASSERT_EQ(OpenPorts(), 0);
  // The fake numbers registrations from 1, so the ids also prove that the ports are opened in the
  // order of the configuration.
  EXPECT_EQ(gConfig.isdnPorts[0].applId, 1);
  EXPECT_EQ(gConfig.isdnPorts[1].applId, 2);
  EXPECT_EQ(gConfig.isdnPorts[0].state, PORT_FREE);
  EXPECT_EQ(gConfig.isdnPorts[1].state, PORT_FREE);
  EXPECT_NE(PortLine(kIsdn0), nullptr);
  ClosePorts();
  EXPECT_EQ(module.releases(), 2);
  EXPECT_EQ(PortLine(kIsdn0), nullptr);
  std::vector<std::string> lines = caught.lines();
  std::vector<std::string> expected = {
      "Port Isdn - registered CAPI 0001:Fake module; Fake module",
      "Port Isdn2 - registered CAPI 0002:Fake module; Fake module",
      "Released CAPI 0001 at port Isdn",
      "Released CAPI 0002 at port Isdn2",
  };
  // Compares the whole log, so an additional line fails the test just as a missing one does.
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(caught.boxes().empty());
}

TEST_F(IsdnPortTest, AFailedRegistrationMakesThePortUnavailableWithTheErrorBox) {
  struct Case {
    const char* what;
    bool refuse;
    const char* rc;
    const char* logged;
  } cases[] = {
      {"the module is missing", false, "\nrc=2 ", "Cannot load the CAPI module: "},
      {"the module refuses", true, "\nrc=111 ", "CAPI registration refused (16 messages, 1 connections, 7 blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new catcher for each case keeps the first case's box and lines out of the second case's
    // counts.
    Caught seen;
    // Exactly one of the two failures is switched on in each case: either the loader fails, or it
    // succeeds and Register returns 0.
    module.loadFails = !c.refuse;
    module.refuseRegistration = c.refuse;
    ASSERT_EQ(OpenPorts(), 0);
    EXPECT_EQ(gConfig.isdnPorts[0].state, PORT_UNAVAILABLE);
    EXPECT_EQ(gConfig.isdnPorts[0].applId, 0);
    EXPECT_EQ(PortLine(kIsdn0), nullptr);
    // A port without a line reports an error on hang-up instead of touching the module.
    EXPECT_EQ(PortHangUp(kIsdn0), ENODEV);
    std::vector<std::string> boxes = seen.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, boxes[0].find('\n')), "Cannot open ISDN port (Isdn)");
    // Compares from the first line break on, so the code must open the second line. The space
    // after the number keeps "rc=2" from matching a longer number such as 21.
    EXPECT_EQ(boxes[0].substr(boxes[0].find('\n'), strlen(c.rc)), c.rc);
    std::vector<std::string> lines = seen.lines();
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 matches only at the start of the line, which makes it a prefix test.
    EXPECT_EQ(lines[0].rfind(c.logged, 0), 0u) << lines[0];
    ClosePorts();
    // Fetches the lines again because ClosePorts has run since. A port that never registered must
    // not be reported as released.
    for (const std::string& l : seen.lines()) EXPECT_EQ(l.find("Released"), std::string::npos) << l;
  }
}

TEST_F(IsdnPortTest, TheDialSetsUpTheCallStepByStep) {
  Open();
  EXPECT_EQ(Dial(), DIAL_CONNECT);
  EXPECT_STREQ(resultText, "B-channel connected (64000)");
  // Three steps are reported as they succeed, and the final result text comes last with its own
  // prefix.
  std::vector<std::string> expected = {"D-channel connected", "B2-protocol selected", "B3-protocol selected",
                                       "positive resultcode: B-channel connected (64000)"};
  EXPECT_EQ(statuses.texts(), expected);

  std::vector<Bytes> taken = module.Taken();
  std::vector<uint8_t> commands;
  // The responses to the exchange's indications are in the log too; the subcommand leaves only
  // requests, in the order they were sent.
  for (const Bytes& m : taken)
    if (m[5] == 0x00) commands.push_back(m[4]);
  EXPECT_EQ(commands, (std::vector<uint8_t>{0x05, 0x02, 0x40, 0x80, 0x82})) << "listen first";
  const Bytes& connect = *std::find_if(taken.begin(), taken.end(), [](const Bytes& m) { return m[4] == 0x02; });
  // The called number's text begins at offset 19 and runs to the end of the message, so "+49 (30)
  // 123-4567" must arrive as the 11 digits alone.
  EXPECT_EQ(std::string(connect.begin() + 19, connect.end()), "49301234567") << "the phone's digits alone";
  EXPECT_EQ(connect[9], 1) << "B channel";
  EXPECT_EQ(Word(connect, 10), 0x44) << "info mask";
  const Bytes& b2 = *std::find_if(taken.begin(), taken.end(), [](const Bytes& m) { return m[4] == 0x40; });
  EXPECT_EQ(Word(b2, 12), kBlockLen) << "Frames";
  EXPECT_EQ(PortCarrier(kIsdn0), PORT_CARRIER);
  EXPECT_EQ(PortLine(kIsdn0)->BitRate(), 64000u);

  EXPECT_EQ(PortHangUp(kIsdn0), 0);
  EXPECT_EQ(PortCarrier(kIsdn0), 0);
  EXPECT_TRUE(caught.boxes().empty());
}

TEST_F(IsdnPortTest, AFailedStepEndsTheDialWithItsValue) {
  // Lets the 30 s waits of the unanswered cases run out in fake time instead of real time.
  orba::test::FakeClock clock(orba::test::FakeClock::Sleeps::kAdvanceSlowly);
  struct Case {
    const char* what;
    uint16_t connectInfo, callReason;
    bool answerCall;
    uint16_t b3Info;
    bool answerB3;
    const char* result;
    // How many steps were reported before the failure: 0 when the call itself fails, 3 when
    // D-channel, B2 and B3 selection succeeded and only the B3 connection failed.
    size_t statuses;
  } cases[] = {
      {"the exchange refuses the call", 0x3301, 0, true, 0, true, "D-Connect failed (3301)", 0},
      {"the far end is busy", 0, 0x3491, true, 0, true, "D-Connect failed (3491)", 0},
      {"no D-channel connection in time", 0, 0, false, 0, true, "D-Connect failed (0001)", 0},
      {"the B3 connection is refused", 0, 0, true, 0x3302, true, "Connect B3 failed (3302)", 3},
      {"no B3 connection in time", 0, 0, true, 0, false, "Connect B3 failed (0001)", 3},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exchange.connectInfo = c.connectInfo;
    exchange.callReason = c.callReason;
    exchange.answerCall = c.answerCall;
    exchange.b3Info = c.b3Info;
    exchange.answerB3 = c.answerB3;
    statuses.Clear();
    // Fake time covers the dial alone. The hang-up and Quiet below run on the system clock again.
    gCapi.clock = &clock;
    int64_t start = clock.NowMs();
    EXPECT_EQ(Dial(), DIAL_NEGATIVE);
    EXPECT_STREQ(resultText, c.result);
    EXPECT_EQ(statuses.texts().size(), c.statuses) << "failures are not shown, only logged";
    // Two waits of 30 s make 60000 ms, and the remaining 1000 ms are slack for the fake clock's
    // steps.
    EXPECT_LE(clock.NowMs() - start, 61000) << "each wait ends with the profile's 30 s";
    gCapi.clock = &orba::SystemClock();
    // Returns the port to its idle state, so the next case starts a call of its own.
    PortHangUp(kIsdn0);
    Quiet();
  }
}

TEST_F(IsdnPortTest, AStoppedDialReturnsAtOnce) {
  Open();
  // The call is confirmed but never becomes active, which leaves the dial waiting for the
  // D-channel.
  exchange.answerCall = false;
  std::promise<int> result;
  // The lambda ignores its token and Dial takes none, so the stop has to reach the dial's waits
  // through the worker thread itself.
  std::jthread dial = orba::StartWorker([&](std::stop_token) { result.set_value(Dial()); });
  // Time for the dial to get into that wait. It is far below the profile's 30 s, so the dial
  // cannot have timed out by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto stopAt = SteadyClock::now();
  dial.request_stop();
  EXPECT_EQ(result.get_future().get(), DIAL_STOPPED);
  // The limit of 500 ms tells a real stop from a dial that merely ran into its timeout.
  EXPECT_LT(orba::test::MsSince(stopAt), 500);
}

TEST_F(IsdnPortTest, AWriteWaitsForRoomInTheSendWindowAndEndsWhenTheConnectionCannotTakeMore) {
  Open();
  uint32_t written = 0;
  EXPECT_EQ(WriteToPort(kIsdn0, "x", 1, &written), ENOTCONN) << "before the call";
  ASSERT_EQ(Dial(), DIAL_CONNECT);

  // More than three blocks at once: the write waits for the sender and
  // never has more than the window in the pipe.
  std::string data(8000, '\0');
  // The i / 256 term makes neighbouring 256-byte stretches differ: byte 0 is 0, byte 256 is 1 and
  // byte 512 is 2. Without it each 512-byte block would look the same, and a lost or swapped block
  // would go unnoticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 256);
  std::atomic<bool> done{false};
  uint16_t mostPending = 0;
  // Samples the fill level every millisecond while the write runs. Only this thread writes
  // mostPending, and the test reads it after the join.
  std::thread watch([&] {
    while (!done) {
      mostPending = std::max<uint16_t>(mostPending, gCapi.txPending);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(WriteToPort(kIsdn0, data.data(), static_cast<uint32_t>(data.size()), &written), 0);
  EXPECT_EQ(written, data.size());
  // The write returns once its last bytes are in the pipe, not when they are sent, so the rest
  // gets up to 10 s to go out.
  auto end = SteadyClock::now() + std::chrono::seconds(10);
  while (SentData().size() < data.size() && SteadyClock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Set even if the wait above ran out, since the join would otherwise never end.
  done = true;
  watch.join();
  EXPECT_EQ(SentData(), data);
  // At most 3 * 512 = 1536 bytes may be pending, although 8000 were written in one call.
  EXPECT_LE(mostPending, 3 * kBlockLen);
  for (const Bytes& m : module.Taken()) {
    if (m[4] == 0x86 && m[5] == 0x00) {
      EXPECT_LE(Word(m, 10), kBlockLen);
    }
  }

  // The far end stops confirming: the window fills, the write waits, and
  // then ends as the connection does.
  struct Case {
    const char* what;
    int rc;
  } cases[] = {{"the far end clears", EPIPE}, {"no room for 60 s", ETIMEDOUT}, {"the writer is stopped", EINTR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case that ended the B3 connection leaves nothing to write to, so the next one needs a new
    // call. Otherwise the existing call is used further.
    if (gCapi.b3Disconnected != 0) {
      PortHangUp(kIsdn0);
      Quiet();
      ASSERT_EQ(Dial(), DIAL_CONNECT);
    }
    exchange.confirmData = false;
    // Declared before the writer, whose destructor joins its thread, so the clock and the promise
    // outlive the write that uses them.
    orba::test::FakeClock clock(orba::test::FakeClock::Sleeps::kAdvanceSlowly);
    // Only the timeout case runs on fake time, so its 60 s pass quickly; the other two must end by
    // the event alone.
    if (c.rc == ETIMEDOUT) gCapi.clock = &clock;
    Caught seen;
    std::promise<int> rc;
    std::jthread writer = orba::StartWorker([&](std::stop_token) {
      uint32_t n = 0;
      rc.set_value(WriteToPort(kIsdn0, data.data(), static_cast<uint32_t>(data.size()), &n));
    });
    std::future<int> ended = rc.get_future();
    // In the timeout case fake time may end the write before the full window could be observed, so
    // these checks are left out there.
    if (c.rc != ETIMEDOUT) {
      auto full = SteadyClock::now() + std::chrono::seconds(5);
      while (gCapi.txPending < 3 * kBlockLen && SteadyClock::now() < full)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(gCapi.txPending, 3 * kBlockLen) << "the window is full";
      EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "waits for room";
    }
    if (c.rc == EPIPE) FarEndClears();
    if (c.rc == EINTR) writer.request_stop();
    // A bound in real time, so a write that never ends fails here before its result is read.
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(ended.get(), c.rc);
    std::vector<std::string> boxes = seen.boxes();
    // The clearing and the timeout each raise one box. A stop was asked for by the program itself
    // and raises none.
    EXPECT_EQ(boxes.size(), c.rc == EINTR ? 0u : 1u) << "a stop is no failure of the line";
    if (!boxes.empty()) {
      EXPECT_EQ(boxes[0].substr(0, boxes[0].find('\n')), "WriteToPort");
    }
    gCapi.clock = &orba::SystemClock();
  }
}

TEST_F(IsdnPortTest, TheHangUpSendsWhatWasWrittenBeforeItClears) {
  Open();
  ASSERT_EQ(Dial(), DIAL_CONNECT);
  std::string last(5000, '\0');
  for (size_t i = 0; i < last.size(); ++i) last[i] = static_cast<char>(i * 7);
  uint32_t n = 0;
  ASSERT_EQ(WriteToPort(kIsdn0, last.data(), static_cast<uint32_t>(last.size()), &n), 0);
  // The write may return with up to three blocks still in the pipe, so the hang-up has to let them
  // go out before it clears.
  EXPECT_EQ(PortHangUp(kIsdn0), 0);
  EXPECT_EQ(SentData(), last);
  std::vector<Bytes> taken = module.Taken();
  auto isData = [](const Bytes& m) { return m[4] == 0x86 && m[5] == 0x00; };
  // base() of the reverse iterator points one past the last data request. Being at or before the
  // first clearing therefore means that every data request came earlier.
  auto lastData = std::find_if(taken.rbegin(), taken.rend(), isData).base();
  auto clearing = std::find_if(taken.begin(), taken.end(), [](const Bytes& m) { return m[4] == 0x84 && m[5] == 0x00; });
  EXPECT_LE(lastData, clearing) << "the data goes before the clearing";

  // The far end takes nothing more: the hang-up waits for it 10 s, then
  // drops the rest and clears all the same, and the port calls again.
  ASSERT_EQ(Dial(), DIAL_CONNECT);
  exchange.confirmData = false;
  // These 5000 bytes are accepted without any confirmation, unlike the 8000 of the test above, so
  // the hang-up starts with data that cannot drain.
  ASSERT_EQ(WriteToPort(kIsdn0, last.data(), static_cast<uint32_t>(last.size()), &n), 0);
  orba::test::FakeClock clock(orba::test::FakeClock::Sleeps::kAdvanceSlowly);
  gCapi.clock = &clock;
  // Counted before the hang-up because the log still holds the clearings of the first call.
  int clearings = CountTaken(0x84) + CountTaken(0x04);
  PortHangUp(kIsdn0);  // its waits end by the fake time or the answers, whichever comes first
  EXPECT_GE(clock.NowMs(), 10000) << "waited for the far end";
  gCapi.clock = &orba::SystemClock();
  // The next call needs an exchange that confirms again. Quiet then lets requests still queued by
  // the cut-short hang-up finish before they are counted.
  exchange.confirmData = true;
  Quiet();
  // One request clears the B3 connection and one the call, hence 2 more.
  EXPECT_EQ(CountTaken(0x84) + CountTaken(0x04), clearings + 2) << "both clearings went out";
  EXPECT_EQ(Dial(), DIAL_CONNECT);
}

TEST_F(IsdnPortTest, TheFarEndsLastBytesAreReadBeforeTheCarrierDrops) {
  Open();
  ASSERT_EQ(Dial(), DIAL_CONNECT);
  // The literal is split after \x18 because the following B and digits would otherwise be read as
  // part of the hex escape. It holds 20 bytes, and with the "OO" below the port counts 22.
  FarEndSends("**\x18" "B0800000000022d\r\n", 1);
  FarEndSends("OO", 2);
  FarEndClears();
  // The clearing is already known here, yet the carrier must stay up: a reader that stops at
  // carrier loss would otherwise miss the 22 bytes.
  EXPECT_EQ(gCapi.b3Disconnected, 1u);
  EXPECT_EQ(PortCarrier(kIsdn0), PORT_CARRIER) << "until the last bytes are read";
  EXPECT_EQ(PortRxCount(kIsdn0), 22);
  EXPECT_TRUE(PortLine(kIsdn0)->WaitForInput(1000));
  EXPECT_EQ(orba::test::ReadPort(kIsdn0, 22), "**\x18" "B0800000000022d\r\nOO");
  // Reading the last byte is what lets the carrier drop.
  EXPECT_EQ(PortCarrier(kIsdn0), 0);
  EXPECT_EQ(PortRxCount(kIsdn0), 0);

  // Then nothing more: no bytes, no busy loop for a waiting reader, no room
  // for a writer.
  char buf[8];
  // Starts at 9 so that the 0 checked below must have been stored by ReadFromPort.
  uint32_t n = 9;
  EXPECT_EQ(ReadFromPort(kIsdn0, buf, sizeof buf, &n), 0);
  EXPECT_EQ(n, 0u);
  auto start = SteadyClock::now();
  EXPECT_FALSE(PortLine(kIsdn0)->WaitForInput(300));
  // An immediate false would make a reader's loop spin. The wait has to last about its 300 ms,
  // with 50 ms of tolerance.
  EXPECT_GE(orba::test::MsSince(start), 250);
  EXPECT_EQ(WriteToPort(kIsdn0, "x", 1, &n), EPIPE);
  // Nothing is left to clear, so the hang-up returns the reason that came with the far end's
  // clearing instead of 0.
  EXPECT_EQ(PortHangUp(kIsdn0), 0x3490) << "cleared already: the far end's reason";

  // A far end that hangs up says nothing more; a call that broke is named
  // with its cause.
  auto named = [&] {
    std::vector<std::string> lines = caught.lines();
    return std::count(lines.begin(), lines.end(), " ISDN call cleared by the far end (34A6)");
  };
  EXPECT_EQ(named(), 0);
  ASSERT_EQ(Dial(), DIAL_CONNECT);
  FarEndClears(0x34A6);
  EXPECT_EQ(PortHangUp(kIsdn0), 0x34A6);
  EXPECT_EQ(named(), 1);
}

TEST_F(IsdnPortTest, AComPortAndAnIsdnPortOfTheSameIndexAreTwoLines) {
  // Both ports get index 0 and differ only in their type, so a lookup by index alone would mix
  // them up. The entries must be in place before Open, which opens all ports.
  gConfig.comPorts.push_back(orba::test::ComEntry("TCP", "Net"));
  ModemProfile modem{};
  orba::CopyText(modem.init, "ATZ|");
  gConfig.modems.push_back(modem);
  Open();
  ASSERT_EQ(gConfig.comPorts[0].state, PORT_FREE);
  ASSERT_EQ(Dial(), DIAL_CONNECT);
  orba::Line* com = PortLine(kCom0);
  orba::Line* isdn = PortLine(kIsdn0);
  ASSERT_NE(com, nullptr);
  ASSERT_NE(isdn, nullptr);
  EXPECT_NE(com, isdn);
  EXPECT_EQ(PortCarrier(kCom0), 0) << "the modem has no call";
  EXPECT_EQ(PortCarrier(kIsdn0), PORT_CARRIER);

  // Writes, reads and counts each reach their own line.
  uint32_t n = 0;
  ASSERT_EQ(WriteToPort(kCom0, "AT\r", 3, &n), 0);
  ASSERT_EQ(WriteToPort(kIsdn0, "to the far end", 14, &n), 0);
  // Arrives while the modem's reply is still unread, so bytes put on the wrong line would show in
  // the counts and reads below.
  FarEndSends("from the far end", 1);
  EXPECT_EQ(PortRxCount(kIsdn0), 16);
  // The modem echoes the 3 bytes of "AT\r" and adds the 6 of "\r\nOK\r\n", which makes 9.
  EXPECT_EQ(orba::test::ReadPort(kCom0, 9), "AT\r\r\nOK\r\n");
  EXPECT_EQ(orba::test::ReadPort(kIsdn0, 16), "from the far end");
  auto end = SteadyClock::now() + std::chrono::seconds(5);
  while (SentData().size() < 14 && SteadyClock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(SentData(), "to the far end");

  // The COM port's init and hang-up leave the ISDN call alone, and the
  // ISDN port's listen request and clearing leave the modem alone.  Counted
  // once the messages of the data above have all been taken.
  Quiet();
  // The baseline for the COM port's steps: neither its init nor its hang-up may hand a single
  // message to the module.
  size_t before = module.Taken().size();
  PortSendInit(kCom0, orba::SystemClock());
  // The init string's "|" reaches the modem as a carriage return, so the echo has 4 bytes and the
  // whole reply 10.
  EXPECT_EQ(orba::test::ReadPort(kCom0, 10), "ATZ\r\r\nOK\r\n");
  EXPECT_EQ(PortHangUp(kCom0), 0);
  EXPECT_EQ(module.Taken().size(), before);
  EXPECT_EQ(PortCarrier(kIsdn0), PORT_CARRIER);
  int listens = CountTaken(0x05);
  // On an ISDN port the init is a listen request, sent here while the call is up. It is only
  // queued at first, so Quiet comes before the count.
  EXPECT_EQ(PortSendInit(kIsdn0, orba::SystemClock()), 0);
  Quiet();
  EXPECT_EQ(CountTaken(0x05), listens + 1) << "LISTEN_REQ";
  EXPECT_EQ(PortHangUp(kIsdn0), 0);
  EXPECT_EQ(PortCarrier(kIsdn0), 0);
  ASSERT_EQ(WriteToPort(kCom0, "AT\r", 3, &n), 0);
  EXPECT_EQ(orba::test::ReadPort(kCom0, 9), "AT\r\r\nOK\r\n") << "the modem still answers";
}

// The real loader, told to load a module file that is not there.
TEST(IsdnPorts, AMissingModuleFileIsNamedAndThePortIsUnavailable) {
  gConfig.Clear();
  gConfig.isdnPorts.push_back(IsdnEntry("Isdn"));
  // The last argument overwrites a value already set in the environment, so the test never loads a
  // real module.
  setenv("ORBA_CAPI_MODULE", "/nonexistent/capi.so", 1);
  Caught seen;
  ASSERT_EQ(OpenPorts(), 0);
  // Removed right after the opening, so that later tests in the same process do not inherit the
  // path.
  unsetenv("ORBA_CAPI_MODULE");
  EXPECT_EQ(gConfig.isdnPorts[0].state, PORT_UNAVAILABLE);
  std::vector<std::string> lines = seen.lines();
  ASSERT_FALSE(lines.empty());
  // The path has to appear in the first log line, which tells the user which file was tried.
  EXPECT_NE(lines[0].find("/nonexistent/capi.so"), std::string::npos) << lines[0];
  ASSERT_EQ(seen.boxes().size(), 1u);
  EXPECT_EQ(seen.boxes()[0].substr(0, seen.boxes()[0].find('\n')), "Cannot open ISDN port (Isdn)");
  // Closing must also work when no port was opened. The configuration is global and is cleared for
  // the tests that follow.
  ClosePorts();
  gConfig.Clear();
}

}  // namespace
}  // namespace isdntest
