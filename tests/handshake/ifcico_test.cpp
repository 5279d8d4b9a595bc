// One EMSI and one YooHoo handshake against ifcico, an independent answering
// mailer, over TCP on loopback through socat: ifcico listens on an ephemeral
// port with its own configuration in a temporary folder, we connect and run
// the handshake on the socket.  After the handshake we hang up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/fixed_text.h"
#include "ports/fd_line.h"
#include "protocols/handshake_controller.h"
#include "support/handshake_fixture.h"
#include "support/ifcico_peer.h"
#include "support/temp_dir.h"

namespace orba {
namespace {

class IfcicoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::IfcicoPeer::Available()) << "ifcico or socat not installed; scripts/setup.sh installs them";
    test::ConfigureTestSystem();
  }
  void TearDown() override {
    if (HasFailure()) dir_.Keep();
  }

  // ifcico is 2:5020/999 and knows our password.
  void Configure(bool emsi) {
    peer_.Configure(emsi);
    ASSERT_TRUE(peer_.ListenOnTcp());
  }

  HandshakeResult Handshake(int expected) {
    HandshakeResult result{};
    result.calledAddress = {2, 5020, 999, 0};
    int fd = peer_.Connect();
    EXPECT_GE(fd, 0);
    if (fd < 0) return result;
    FdLine line(fd, fd, true);
    PortSettings com{};
    com.dataBits = 8;
    EXPECT_EQ(RunHandshake(line, SystemClock(), sink_, &result, &com), expected);
    return result;  // the line closes here: we hang up
  }

  std::string IfcicoLog() { return peer_.Log(); }

  test::TempDir dir_;
  test::IfcicoPeer peer_{dir_.Path()};
  test::HandshakeRecorder sink_;
};

TEST_F(IfcicoTest, EmsiHandshake) {
  Configure(true);
  HandshakeResult r = Handshake(HS_OK);
  EXPECT_EQ(sink_.Count("EMSI detected"), 1);
  EXPECT_EQ(sink_.Count("Yuck! That's good data!"), 1);
  EXPECT_EQ(r.protocolKind, PROTOCOL_EMSI);
  EXPECT_EQ(r.remoteAddress.zone, 2);
  EXPECT_EQ(r.remoteAddress.net, 5020);
  EXPECT_EQ(r.remoteAddress.node, 999);
  EXPECT_EQ(r.remoteAddress.point, 0);
  EXPECT_STREQ(r.remoteMailer, "IFCICO");
  EXPECT_STREQ(r.remoteSysop, "TEST SYSOP");
  EXPECT_STREQ(r.remoteCity, "MOSCOW");
  EXPECT_EQ(r.transferCaps, CAPS_ZEDZAP);
  // ifcico read our packet: addresses, mailer, and a password it knows.
  std::string log = IfcicoLog();
  EXPECT_NE(log.find("remote  address: 2:240/6.1"), std::string::npos) << log;
  EXPECT_NE(log.find("remote     uses: Orba"), std::string::npos) << log;
  EXPECT_NE(log.find("remote gave correct password, protected EMSI session"), std::string::npos) << log;
}

TEST_F(IfcicoTest, YooHooHandshake) {
  Configure(false);
  HandshakeResult r = Handshake(HS_OK);
  EXPECT_EQ(sink_.Count("WaZOO detected"), 1);
  EXPECT_EQ(sink_.Count("End of WaZOO"), 1);
  EXPECT_EQ(r.protocolKind, PROTOCOL_WAZOO);
  EXPECT_EQ(r.remoteAddress.net, 5020);
  EXPECT_EQ(r.remoteAddress.node, 999);
  EXPECT_STREQ(r.remoteSysop, "Test Sysop");
  EXPECT_EQ(std::string(r.remoteMailer).rfind("FTSC product-code:", 0), 0u) << r.remoteMailer;
  std::string log = IfcicoLog();
  EXPECT_NE(log.find("remote  address: 2:240/5"), std::string::npos) << log;
  EXPECT_NE(log.find("remote gave correct password, protected WaZOO session"), std::string::npos) << log;
}

}  // namespace
}  // namespace orba
