// One call end to end through the windows: the scheduler starts a Session
// window, the real Dial window dials the virtual modem, which calls a TCP
// listener of the test; a handshake window of the test reports "no
// protocol"; the session ends with the line hung up and the entry waiting
// for its redial.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/dialog.h"
#include "platform/window.h"
#include "ports/dial_window.h"
#include "ports/ports.h"
#include "protocols/handshake_controller.h"
#include "session/session_list.h"
#include "session/session_window.h"
#include "session/sessionlist_window.h"
#include "session_support.h"
#include "support/qt_test_app.h"

namespace {

const std::string kNodelist = ORBA_TEST_DATA "/v7/2024/";

MRESULT MainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

// The remote answers the call but speaks no session protocol.
MRESULT NoProtocolProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == UM_HS_START) {
    WinPostMsg(PVOIDFROMMP<HandshakeResult>(mp1)->sessionWindow, UM_HS_DONE, MPFROMLONG(101), nullptr);
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Accepts one call and waits until the caller hangs up.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(fd_, 1);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 15000) <= 0) return;
      int call = accept(fd_, nullptr, nullptr);
      accepted = true;
      char buf[256];
      pollfd c{call, POLLIN, 0};
      while (poll(&c, 1, 15000) > 0 && read(call, buf, sizeof buf) > 0) {
      }
      hungUp = true;
      close(call);
    });
  }
  ~Listener() {
    thread_.join();
    close(fd_);
  }
  int Port() const { return port_; }
  std::atomic<bool> accepted{false}, hungUp{false};

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(SessionDialTest, CallConnectsFindsNoProtocolAndWaitsForRedial) {
  EnsureApp();
  RegisterSessionWindow(0);
  RegisterSessionlistWindow(0);
  RegisterDialWindow(0);
  WinRegisterClass(0, "TestMain", MainProc, CS_MDICLIENT, sizeof(void*));
  WinRegisterClass(0, "NoProtocol", NoProtocolProc, 0, sizeof(void*));
  RegisterDialogTemplate(9310, {{{WC_FRAME, "Handshake", 9310, 0, 0, 196, 36, 0, FCF_TITLEBAR}}});
  SetPhaseStarter([](PhaseKind kind, HWND client) {
    if (kind == PhaseKind::kDial) return CreateWindowFromTemplate(ID_PHASE_WINDOW, client, kDialClass);
    return CreateWindowFromTemplate(9310, client, "NoProtocol");
  });

  CaughtLog log;
  TempDir folder;
  gConfig.Clear();
  orba::CopyText(gConfig.paths.nodelistPath, kNodelist);
  orba::CopyText(gConfig.paths.tempPath, folder.Path() + "/");
  AddComPort("VMODEM");
  gConfig.comPorts[0].settings.baudRate = 38400;
  gConfig.comPorts[0].settings.dataBits = 8;
  ModemProfile& modem = AddModemProfile({"VMODEM"}, {8}, /*dialInterval=*/60, /*maxRedial=*/3);
  orba::CopyText(modem.init, "ATZ|");
  orba::CopyText(modem.dialPrefix, "ATD");
  orba::CopyText(modem.dialSuffix, "|");
  orba::CopyText(modem.positiveResults[0], "CONNECT*");
  orba::CopyText(modem.negativeResults[0], "NO CARRIER");
  orba::CopyText(modem.negativeResults[1], "BUSY");
  orba::CopyText(modem.otherResults[0], "AT*");  // the modem's echo
  orba::CopyText(modem.otherResults[1], "OK");
  modem.dialTimeout = 10;
  ASSERT_EQ(OpenPorts(), 0);

  HWND mainClient = nullptr;
  HWND main = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, nullptr, "TestMain", "Orba", 0, 0, 100, &mainClient);
  HWND frame = CreateWindowFromTemplate(IDD_SESSIONLIST_WINDOW, mainClient, kSessionlistClass);
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  WinSendMsg(client, UM_INIT, nullptr, nullptr);

  Listener remote;
  QueueRequest request{{2, 240, 12, 0}, 'W'};
  auto* entry = static_cast<SessionEntry*>(WinSendMsg(client, UM_QUEUE_NODE, MPFROMP(&request), nullptr));
  ASSERT_NE(entry, nullptr);
  // The nodelist's number, as the virtual modem dials it: the test's listener.
  orba::CopyText(entry->node.phone, "127.0.0.1:" + std::to_string(remote.Port()));

  ASSERT_TRUE(RunUntil([&] { return entry->tries == 1 && entry->status == 'W'; }, 20000)) << entry->status;
  EXPECT_TRUE(remote.accepted);
  EXPECT_TRUE(RunUntil([&] { return remote.hungUp.load(); }, 5000)) << "the line is dropped at the end";
  EXPECT_EQ(gConfig.comPorts[0].state, PORT_FREE);
  EXPECT_EQ(entry->sessionWindow, nullptr);

  std::vector<std::string> steps;
  for (const std::string& line : log.lines) {
    if (line.rfind("Session start", 0) == 0 || line.rfind(" Connect:", 0) == 0 || line.rfind(" Trying", 0) == 0)
      steps.push_back(line);
  }
  ASSERT_EQ(steps.size(), 3u) << ::testing::PrintToString(log.lines);
  EXPECT_EQ(steps[0], "Session start at port VMODEM:");
  EXPECT_EQ(steps[1], " Connect: CONNECT 38400");
  EXPECT_EQ(steps[2], " Trying Handshake");
  const std::string& end = log.lines.back();
  EXPECT_NE(end.find("Session handshake failed: no protocol (rc=00650066 00000000)"), std::string::npos) << end;

  // Not due again before its dial interval has passed.
  RunUntil([] { return false; }, 2500);
  EXPECT_EQ(entry->tries, 1);

  WinDestroyWindow(main);
  ClosePorts();
  SetPhaseStarter(nullptr);
  orba::SetMessageBackend(nullptr);
}

}  // namespace
