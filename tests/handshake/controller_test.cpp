// The handshake on its real worker thread over an FdLine: the carrier watch
// ends a running exchange with 105, and a stop from outside ends it without
// a report; and where the line settings that EMSI announces come from.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "config/config_store.h"
#include "platform/fixed_text.h"
#include "ports/ports.h"
#include "protocols/emsi_packet.h"

#include "platform/worker.h"
#include "ports/fd_line.h"
#include "protocols/handshake_controller.h"
#include "socket_peer.h"
#include "support/fake_clock.h"
#include "support/handshake_fixture.h"
#include "support/scripted_line.h"

namespace orba {
namespace {

using Reports = std::vector<std::pair<std::string, int>>;

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ConfigureTestSystem();
    result.calledAddress = test::kCalled;
  }
  int Run() { return RunHandshake(line, SystemClock(), sink, &result, nullptr); }

  test::SocketPeer peer;
  FdLine line{peer.ourFd(), peer.ourFd(), true};
  test::HandshakeRecorder sink;
  HandshakeResult result{};
};

TEST_F(ControllerTest, CarrierLossDuringEmsiEndsWith105) {
  std::thread remote([&] {
    if (!peer.ReadUntil("\r", 3000)) return;
    peer.Send("**EMSI_REQA77E\r");
    if (!peer.ReadUntil("EMSI_DAT", 5000)) return;
    peer.Send("**EMSI_ACKA490\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    peer.HangUp();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(), HS_CARRIER_LOST);
  remote.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(sink.Count("Got ACK!"), 1);
  EXPECT_EQ(sink.statuses().back(), "Carrier lost");
  EXPECT_EQ(sink.reports(), (Reports{{"EMSI", HS_CARRIER_LOST}}));
  EXPECT_EQ(result.remoteAddress.net, 0) << "no result is copied after a failure";
}

TEST_F(ControllerTest, CarrierLossDuringWazooEndsWith105) {
  std::thread remote([&] {
    if (!peer.ReadUntil("\r", 3000)) return;
    peer.Send("\x05");
    if (!peer.ReadBytes(1 + 131, 5000)) return;  // our CR, then our packet
    peer.HangUp();
  });
  EXPECT_EQ(Run(), HS_CARRIER_LOST);
  remote.join();
  EXPECT_EQ(sink.Count("WaZOO detected"), 1);
  EXPECT_EQ(sink.reports(), (Reports{{"EMSI", HS_CARRIER_LOST}}));
}

// The window takes the reports in the order they were posted: the worker's
// own one first, then the carrier watch's.  Only the first completes.
TEST_F(ControllerTest, CarrierLossAfterTheWorkersReportDoesNotCompleteTwice) {
  std::thread remote([&] {
    if (!peer.ReadUntil("\r", 3000)) return;
    peer.Send("**EMSI_REQA77E\r");
    if (!peer.ReadUntil("EMSI_DAT", 5000)) return;
    peer.Send("**EMSI_ACKA490\r" + EmsiDatPacket("{EMSI}{2:5020/999}{SECRET}{8N1}{ZAP}{FE}{ifcico}{2.14}{1}"));
    peer.ReadUntil("EMSI_ACKA490\r**EMSI_ACK", 5000);
  });
  PhaseRunner runner(nullptr);
  HandshakeController controller(line, SystemClock(), sink, runner);
  controller.Start(&result, nullptr);
  remote.join();
  for (int i = 0; i < 100 && sink.reports().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(sink.reports(), (Reports{{"EMSI", HS_OK}}));
  peer.HangUp();
  EXPECT_FALSE(controller.WatchCarrier());
  EXPECT_TRUE(controller.Complete(PROTOCOL_EMSI, HS_OK));
  EXPECT_FALSE(controller.Complete(PROTOCOL_EMSI, HS_CARRIER_LOST));
  EXPECT_EQ(result.remoteAddress.net, 5020);
  EXPECT_STREQ(result.remoteMailer, "IFCICO");
}

TEST_F(ControllerTest, StopFromOutsideEndsTheHandshakeWithoutAReport) {
  int code = 0;
  auto start = std::chrono::steady_clock::now();
  {
    std::jthread caller = StartWorker([&](std::stop_token) { code = Run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }  // asks the caller to stop and joins it
  EXPECT_EQ(code, HS_ABORTED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_TRUE(sink.reports().empty());
  EXPECT_GE(sink.Count("Beep!"), 1);
}

}  // namespace
}  // namespace orba

namespace orba {
namespace {

// The link codes come from the COM line as it is set now; an ISDN port
// counts as 8N1, and a COM port that cannot be asked gives its settings.
TEST(HandshakeLineSettings, ComesFromTheOpenLineTheConfigurationOrIsdn) {
  gConfig.Clear();
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  PortEntry entry{};
  entry.settings.baudRate = 9600;
  entry.settings.dataBits = 8;
  CopyText(entry.device, ptsname(master));
  CopyText(entry.codename, "Pty");
  gConfig.comPorts = {entry, entry};
  CopyText(gConfig.comPorts[1].device, "/nonexistent/tty");
  OpenPorts();
  ASSERT_NE(gConfig.comPorts[0].handle, 0u);
  // What the configuration says now is not what the open line runs with.
  gConfig.comPorts[0].settings.dataBits = 7;
  gConfig.comPorts[1].settings.dataBits = 7;
  gConfig.comPorts[1].settings.parity = 2;

  PortSettings storage{};
  const PortSettings* open = HandshakeLineSettings({PORT_COM, 0, 0}, &storage);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(EmsiLinkCodes(open, gConfig.mail), "8N1,NPU");
  PortSettings storage2{};
  EXPECT_EQ(EmsiLinkCodes(HandshakeLineSettings({PORT_COM, 0, 1}, &storage2), gConfig.mail), "7E1,NPU");
  EXPECT_EQ(HandshakeLineSettings({PORT_ISDN, 0, 0}, &storage), nullptr);
  ClosePorts();
  close(master);
}

}  // namespace
}  // namespace orba
