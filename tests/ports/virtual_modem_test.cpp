// The virtual modem ("TCP" ports) against TCP listeners on loopback, driven
// through the port layer as the dialer and the terminal drive it.  Its own
// times (the dial wait, the escape's guard time) run on a clock the test
// moves.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "config/config_store.h"
#include "platform/debug_mode.h"
#include "platform/worker.h"
#include "ports/ports.h"
#include "support/fake_clock.h"
#include "support/port_fixture.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using orba::test::MsSince;
using orba::test::ReadFd;
using orba::test::ReadPort;

using orba::test::Listen;

// Gives -1 when no call comes within `ms` or poll fails. The caller owns the returned socket.
int Accept(int listener, int ms = 3000) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return -1;
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// The remote side has seen the end of the call.
bool RemoteSeesEnd(int fd, int ms = 3000) {
  // Polling in slices of 20 ms lets the loop look at its deadline even when nothing arrives.
  auto t = Clock::now();
  while (MsSince(t) < ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    static char sink[1 << 16];  // what is still on its way is read past
    ssize_t n = recv(fd, sink, sizeof sink, 0);
    // Zero is an orderly close and a negative result an error such as a reset; both count as the
    // end of the call.
    if (n <= 0) return true;
  }
  return false;
}

// One TCP port at 19200, opened on the fake clock, and a loopback listener for it to call. The
// clock is a member, so it outlives the ports that TearDown closes.
class VirtualModem : public ::testing::Test {
 protected:
  void SetUp() override {
    gConfig.Clear();
    gConfig.comPorts.push_back(orba::test::ComEntry("TCP", "Net", 19200));
    ASSERT_EQ(OpenPorts(clock), 0);
    ASSERT_EQ(gConfig.comPorts[0].state, PORT_FREE);
    listener = Listen(4, &listenPort);
    ASSERT_GE(listener, 0);
  }
  void TearDown() override {
    ClosePorts();
    gConfig.Clear();
    // TearDown also runs after a failed assertion in SetUp, so either descriptor may still be -1.
    if (remote >= 0) close(remote);
    if (listener >= 0) close(listener);
  }
  void Send(const std::string& s) {
    uint32_t written = 0;
    ASSERT_EQ(WriteToPort(port, s.data(), static_cast<uint32_t>(s.size()), &written), 0);
    ASSERT_EQ(written, s.size());
  }
  // Sends a command line; the modem's answer (echo included) must be `expected`.
  ::testing::AssertionResult Answers(const std::string& line, const std::string& expected,
                                     int ms = 3000) {
    // A failed assertion inside Send returns from Send only; the read below still takes place and
    // then reports what came.
    Send(line);
    std::string got = ReadPort(port, expected.size(), ms);
    if (got == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "answer to " << ::testing::PrintToString(line) << ": "
                                         << ::testing::PrintToString(got);
  }
  std::string DialString() { return "ATDT127.0.0.1:" + std::to_string(listenPort) + "\r"; }
  // The modem can report CONNECT before Accept runs, because the kernel completes the handshake
  // while the call waits in the listener's queue. A failed assertion here leaves only this helper,
  // not the calling test.
  void Connect() {
    std::string dial = DialString();
    ASSERT_TRUE(Answers(dial, dial + "\r\nCONNECT 19200\r\n"));
    remote = Accept(listener);
    ASSERT_GE(remote, 0);
  }

  orba::test::Caught caught;
  orba::test::FakeClock clock;
  PortId port = orba::test::ComPort(0);
  int listener = -1;
  int remote = -1;
  uint16_t listenPort = 0;
};

TEST_F(VirtualModem, AnswersCommandsLikeAModem) {
  EXPECT_TRUE(Answers("AT\r", "AT\r\r\nOK\r\n"));
  // Echo is still on while this line arrives, so it is echoed itself; the next two answers come
  // without echo. ATZ turns echo on again, which the echoed ATI shows.
  EXPECT_TRUE(Answers("ATE0\r", "ATE0\r\r\nOK\r\n"));
  EXPECT_TRUE(Answers("AT+GMM\r", "\r\nERROR\r\n"));
  EXPECT_TRUE(Answers("ATZ\r", "\r\nOK\r\n"));
  EXPECT_TRUE(Answers("ATI\r", "ATI\r\r\nOrba virtual modem (TCP)\r\n\r\nOK\r\n"));
  EXPECT_EQ(PortCarrier(port), 0);
  EXPECT_EQ(PortLine(port)->BitRate(), 19200u);
  PortSettings s{};
  ASSERT_EQ(QueryPortSettings(gConfig.comPorts[0].handle, &s), 0);
  EXPECT_EQ(int(s.baudRate), 19200);
}

TEST_F(VirtualModem, CallCarriesEveryByteUnchangedBothWays) {
  Connect();
  EXPECT_EQ(PortCarrier(port), PORT_CARRIER);
  std::string all;
  // Covers NUL, CR, XON, XOFF and 0xFF, the values a line layer might swallow or translate.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // The fake clock stands still during this test, so no guard time passes around either "+++" and
  // neither can act as the escape.
  all += "+++ATH\r\n+++";  // commands inside a call are data
  Send(all);
  EXPECT_EQ(ReadFd(remote, all.size()), all);
  ASSERT_EQ(send(remote, all.data(), all.size(), 0), static_cast<ssize_t>(all.size()));
  EXPECT_EQ(ReadPort(port, all.size()), all);
  EXPECT_EQ(PortCarrier(port), PORT_CARRIER);
  EXPECT_TRUE(caught.boxes().empty());
}

TEST_F(VirtualModem, HangUpByDtrDropsTheCall) {
  Connect();
  ASSERT_EQ(send(remote, "late", 4, 0), 4);
  EXPECT_EQ(PortHangUp(port), 0);
  EXPECT_EQ(PortCarrier(port), 0);
  EXPECT_EQ(ReadFd(remote, 1), "\r") << "the CR of the hang-up still goes out";
  EXPECT_TRUE(RemoteSeesEnd(remote));
  EXPECT_EQ(PortRxCount(port), 0) << "input is discarded";
  EXPECT_TRUE(Answers("AT\r", "AT\r\r\nOK\r\n")) << "back in command mode";
}

TEST_F(VirtualModem, RemoteCloseGivesItsLastBytesThenNoCarrier) {
  Connect();
  ASSERT_EQ(send(remote, "bye", 3, 0), 3);
  close(remote);
  // Marks the socket as closed, so that TearDown doesn't close the same descriptor number again.
  remote = -1;
  // Three bytes of data and the fourteen of the result, in that order: the loss is reported behind
  // the last input.
  EXPECT_EQ(ReadPort(port, 17), "bye\r\nNO CARRIER\r\n");
  EXPECT_EQ(PortCarrier(port), 0);
  // Writing after the loss is taken, not an error: there is just no call.
  Send("ZZ");
  EXPECT_TRUE(caught.boxes().empty());
}

TEST_F(VirtualModem, RefusedCallIsBusy) {
  close(listener);  // nobody listens at that port any more
  listener = -1;
  std::string dial = DialString();
  EXPECT_TRUE(Answers(dial, dial + "\r\nBUSY\r\n"));
  EXPECT_EQ(PortCarrier(port), 0);
}

TEST_F(VirtualModem, HostNameIsLookedUp) {
  std::string dial = "ATDP localhost:" + std::to_string(listenPort) + "\r";
  EXPECT_TRUE(Answers(dial, dial + "\r\nCONNECT 19200\r\n"));
  remote = Accept(listener);
  EXPECT_GE(remote, 0);
}

TEST_F(VirtualModem, PhoneNumberCannotBeCalled) {
  // The message quotes the text after "ATD", which is why the T and the blank are part of it.
  EXPECT_TRUE(Answers("ATDT 555-1234\r", "ATDT 555-1234\r\r\nNO CARRIER\r\n"));
  auto lines = caught.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Virtual modem: \"T 555-1234\" is a phone number, not a host to call over TCP"),
            lines.end());
}

// A listener whose accept queue is full drops further calls unanswered.
class SilentHost : public VirtualModem {
 protected:
  void SetUp() override {
    VirtualModem::SetUp();
    close(listener);
    // Replaces the fixture's listener and its port number, so DialString now leads to the full
    // queue. A backlog of 0 leaves hardly any room, and the three calls below use it up.
    listener = Listen(0, &listenPort);
    ASSERT_GE(listener, 0);
    for (int i = 0; i < 3; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(listenPort);
      (void)connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);  // completes in the background
      fillers.push_back(fd);
    }
    // The handshakes need a moment; a dial made sooner could still find a place in the queue and
    // connect.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  void TearDown() override {
    for (int fd : fillers) close(fd);
    VirtualModem::TearDown();
  }
  std::vector<int> fillers;
};

TEST_F(SilentHost, NoAnswerInTimeIsNoCarrier) {
  // S7 is the dial wait in seconds: 2 makes it 2000 ms, approached below as 1999 and then 1.
  ASSERT_TRUE(Answers("ATS7=2\r", "ATS7=2\r\r\nOK\r\n"));
  std::string dial = DialString();
  // Only the echo may come back, since the dial is still waiting.
  ASSERT_TRUE(Answers(dial, dial));
  clock.Advance(1999);
  EXPECT_EQ(ReadPort(port, 1, 200), "") << "the dial waits its two seconds";
  clock.Advance(1);
  EXPECT_EQ(ReadPort(port, 14), "\r\nNO CARRIER\r\n");
  auto lines = caught.lines();
  EXPECT_EQ(lines.back(), "Virtual modem: 127.0.0.1:" + std::to_string(listenPort) + ": no answer in time");
}

TEST_F(SilentHost, KeyOrDtrAbortsADial) {
  std::string dial = DialString();
  Send(dial);
  EXPECT_EQ(ReadPort(port, dial.size()), dial);
  auto t = Clock::now();
  // The key isn't echoed; the next bytes are the result itself. The fake clock doesn't move here,
  // so the key and not the dial wait must have ended the call.
  Send(" ");
  EXPECT_EQ(ReadPort(port, 14), "\r\nNO CARRIER\r\n");
  EXPECT_LT(MsSince(t), 1000);

  Send(dial);
  // Taking the echo out first makes sure the modem has the dial line before DTR drops.
  ReadPort(port, dial.size());
  t = Clock::now();
  EXPECT_EQ(PortHangUp(port), 0);
  EXPECT_LT(MsSince(t), 1500);
  // The answer must start with the echo, so no NO CARRIER from the aborted dial may be left in
  // front of it.
  EXPECT_TRUE(Answers("AT\r", "AT\r\r\nOK\r\n"));
}

TEST_F(VirtualModem, EscapeHoldsTheCallForCommands) {
  // S12 counts fiftieths of a second: 10 times 20 ms is 200 ms.
  ASSERT_TRUE(Answers("ATS12=10\r", "ATS12=10\r\r\nOK\r\n"));  // a guard time of 200 ms
  Connect();
  // Without the silence before it, "+++" is data.
  Send("x");
  // One millisecond short of the guard time, so the full silence after the "+++" doesn't help and
  // no OK appears.
  clock.Advance(199);
  Send("+++");
  clock.Advance(200);
  EXPECT_EQ(ReadPort(port, 1, 200), "");
  EXPECT_EQ(ReadFd(remote, 4), "x+++");
  // Between two silences it is the escape, once the second has passed.
  clock.Advance(200);
  Send("+++");
  clock.Advance(199);
  EXPECT_EQ(ReadPort(port, 1, 200), "") << "the guard time after it has not passed";
  clock.Advance(1);
  EXPECT_EQ(ReadPort(port, 6), "\r\nOK\r\n");
  EXPECT_EQ(PortCarrier(port), PORT_CARRIER) << "the call is held";
  EXPECT_EQ(ReadFd(remote, 3), "+++") << "the escape itself went out, as from a modem";

  // ATO goes back to the held call on the same socket; nothing new is accepted.
  EXPECT_TRUE(Answers("ATO\r", "ATO\r\r\nCONNECT 19200\r\n"));
  Send("data");
  EXPECT_EQ(ReadFd(remote, 4), "data");
  clock.Advance(300);
  Send("+++");
  clock.Advance(300);
  EXPECT_EQ(ReadPort(port, 6), "\r\nOK\r\n");
  // In the held state ATH ends the call, and the OK comes in place of NO CARRIER.
  EXPECT_TRUE(Answers("ATH\r", "ATH\r\r\nOK\r\n"));
  EXPECT_EQ(PortCarrier(port), 0);
  EXPECT_TRUE(RemoteSeesEnd(remote));
}

TEST_F(VirtualModem, BlockedCallsEndWhenStopped) {
  Connect();
  // The remote reads nothing: the write fills both socket buffers and waits.
  const size_t bytes = 16 << 20;
  orba::test::StoppedWorkers w = orba::test::StopBlockedWorkers(port, bytes);
  EXPECT_LT(w.msToEnd, 200);
  EXPECT_EQ(w.writeRc, EINTR);
  EXPECT_LT(w.written, bytes);
  EXPECT_FALSE(w.inputCame);
}

// At exit the ports are closed before the windows end their workers.
TEST_F(VirtualModem, ClosingThePortsUnderBusyWorkersIsSafe) {
  Connect();
  // This pointer is used again after ClosePorts, when PortLine no longer gives one.
  orba::Line* line = PortLine(port);
  ASSERT_NE(line, nullptr);
  std::string big(16 << 20, 'x');
  // Written by the worker through a reference and read only after join, so it needs no lock.
  int writeRc = -1;
  auto writer = orba::StartWorker([&](std::stop_token) {
    uint32_t written = 0;
    writeRc = line->Write(big.data(), static_cast<uint32_t>(big.size()), &written);
  });
  auto waiter = orba::StartWorker([&](std::stop_token) { line->WaitForInput(60000); });
  // Time for the writer to fill the buffers and for the waiter to settle into its wait before the
  // ports are closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  auto t = Clock::now();
  ClosePorts();
  EXPECT_LT(MsSince(t), 200) << "closing does not wait for the workers";
  EXPECT_EQ(PortLine(port), nullptr);
  uint32_t n = 0;
  EXPECT_EQ(line->Write("x", 1, &n), ENODEV) << "the engines' line outlives the port";
  EXPECT_FALSE(line->Carrier());
  // POLLRDHUP shows a close by the other side even with unread data queued, whereas recv would
  // have to read megabytes first. A poll that times out leaves revents at 0.
  pollfd p{remote, POLLRDHUP, 0};
  poll(&p, 1, 100);
  EXPECT_FALSE(p.revents & POLLRDHUP) << "the busy line stays until its calls end";

  // Both stops are requested before either join, so neither worker's end depends on the other's.
  writer.request_stop();
  waiter.request_stop();
  writer.join();
  waiter.join();
  EXPECT_EQ(writeRc, EINTR);
  EXPECT_TRUE(RemoteSeesEnd(remote)) << "then it is closed";
}

// The trace of two threads using a port at once: every record whole.
TEST_F(VirtualModem, TraceRecordsOfTwoThreadsStayWhole) {
  // The trace is opened by a relative name, so the test has to run inside the scratch folder.
  orba::test::TempDir scratch{orba::test::EnterDir::kYes};
  ASSERT_TRUE(Answers("ATE0\r", "ATE0\r\r\nOK\r\n"));
  // Switched on after the ATE0 exchange, so the trace holds only the two threads' writes. With
  // echo off the modem sends nothing back for them.
  orba::gDebugMode = true;
  constexpr int kRecords = 300;
  auto writeMany = [this](char letter) {
    for (int i = 1; i <= kRecords; ++i) {
      // Lengths go 2, 3, up to 37, then 1, and round again, so records of one and two digit counts
      // mix.
      std::string bytes(static_cast<size_t>(i % 37 + 1), letter);
      uint32_t n = 0;
      WriteToPort(port, bytes.data(), static_cast<uint32_t>(bytes.size()), &n);
    }
  };
  {
    // The jthreads join at the end of this block; only then is the flag cleared and the file read.
    std::jthread a(writeMany, 'x');
    std::jthread b(writeMany, 'y');
  }
  orba::gDebugMode = false;
  std::ifstream f("ORBA_IO.LOG", std::ios::binary);
  std::string trace((std::istreambuf_iterator<char>(f)), {});
  size_t at = 0;
  int records = 0;
  // A record is 'W', the count, a colon and that many bytes. For "W3:xxx" at 0 the colon is at 2,
  // and the next record starts at 2 + 1 + 3 = 6.
  while (at < trace.size()) {
    ASSERT_EQ(trace[at], 'W') << "at " << at;
    size_t colon = trace.find(':', at);
    ASSERT_NE(colon, std::string::npos);
    size_t count = std::stoul(trace.substr(at + 1, colon - at - 1));
    ASSERT_LE(colon + 1 + count, trace.size());
    std::string bytes = trace.substr(colon + 1, count);
    // Each thread writes a single letter, so an x among y's means that two records ran into each
    // other.
    EXPECT_EQ(bytes, std::string(count, bytes[0])) << "record " << records << " is torn";
    at = colon + 1 + count;
    ++records;
  }
  EXPECT_EQ(records, 2 * kRecords);
}

TEST_F(VirtualModem, ModemOutputEndsAWaitAtOnce) {
  // Stays -1 if the wait ends without input, which the first check below then catches.
  std::atomic<long> waitedMs{-1};
  auto waiter = orba::StartWorker([&](std::stop_token) {
    auto t = Clock::now();
    if (PortLine(port)->WaitForInput(10000)) waitedMs = MsSince(t);
  });
  // Lets the waiter block first; otherwise the answer could be there already and the wait would
  // prove nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Send("AT\r");
  waiter.join();
  EXPECT_GE(waitedMs.load(), 0);
  EXPECT_LT(waitedMs.load(), 1000);
}

}  // namespace
