// One EMSI and one YooHoo handshake against ifcico, an independent answering
// mailer, over TCP on loopback through socat.  We listen on an ephemeral
// port; socat connects to it and runs ifcico on the other end with its own
// configuration in a temporary folder.  After the handshake we hang up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fixed_text.h"
#include "ports/fd_line.h"
#include "protocols/handshake_controller.h"
#include "scripted_line.h"

extern char** environ;

namespace orba {
namespace {

namespace fs = std::filesystem;

constexpr char kIfcico[] = "/usr/lib/ifmail/ifcico";
constexpr char kSocat[] = "/usr/bin/socat";

class IfcicoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(access(kIfcico, X_OK) == 0 && access(kSocat, X_OK) == 0)
        << "ifcico or socat not installed; scripts/setup.sh installs them";
    char pattern[] = "/tmp/orba-ifcico-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    for (const char* sub : {"inb", "outb", "pub"}) fs::create_directory(dir_ / sub);
    test::ConfigureTestSystem();
  }
  void TearDown() override {
    if (socat_ > 0) {
      kill(socat_, SIGTERM);
      waitpid(socat_, nullptr, 0);
    }
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
  }

  // Writes ifcico's configuration: it is 2:5020/999 and knows our password.
  void Configure(bool emsi) {
    std::ofstream(dir_ / "passwds") << "password 2:240/5@fidonet Secret\n";
    std::ofstream config(dir_ / "config");
    std::string d = dir_.string();
    config << "logfile " << d << "/log\nerrfile " << d << "/err\ndebugfile " << d << "/debug\n"
           << "address 2:5020/999\ninclude " << d << "/passwds\n"
           << "inbound " << d << "/inb\nlistinbound " << d << "/inb\nprotinbound " << d << "/inb\n"
           << "outbound " << d << "/outb\npublic " << d << "/pub\nnodelist " << d << "/nodelist\n"
           << "Name Test Station\nLocation Moscow\nSysOp Test Sysop\nPhone 7-095-555-1234\n"
           << "Speed 33600\nFlags CM,XA\n";
    if (!emsi) config << "options NoEMSI\n";
  }

  // Starts socat towards our ephemeral port and returns the accepted socket.
  int Connect() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      close(listener);
      return -1;
    }
    std::string target = "TCP:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    std::string system = std::string("SYSTEM:exec ") + kIfcico + " -I " + (dir_ / "config").string();
    const char* argv[] = {kSocat, target.c_str(), system.c_str(), nullptr};
    if (posix_spawn(&socat_, kSocat, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) socat_ = 0;
    pollfd p{listener, POLLIN, 0};
    int fd = poll(&p, 1, 10000) == 1 ? accept(listener, nullptr, nullptr) : -1;
    close(listener);
    return fd;
  }

  std::string IfcicoLog() {
    std::ifstream in(dir_ / "log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  HandshakeResult Handshake(int expected) {
    HandshakeResult result{};
    result.calledAddress = {2, 5020, 999, 0};
    int fd = Connect();
    EXPECT_GE(fd, 0);
    if (fd < 0) return result;
    FdLine line(fd, fd, true);
    PortSettings com{};
    com.dataBits = 8;
    EXPECT_EQ(RunHandshake(line, SystemClock(), sink_, &result, &com), expected);
    return result;  // the line closes here: we hang up
  }

  fs::path dir_;
  pid_t socat_ = 0;
  test::RecordingSink sink_;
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
