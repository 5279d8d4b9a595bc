// The Zmodem window inside a stand-in Session window, on a pty whose other
// end runs lrzsz: a session sends and then receives, the fields and the
// progress bar follow, each file is passed on at once; with DEBUG the steps
// go to "ZMODEM.LOG"; a hang-up ends the direction with 102.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QProgressBar>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../platform/qt_test_app.h"
#include "config/config_store.h"
#include "fido/session_records.h"
#include "platform/debug_mode.h"
#include "platform/dialog.h"
#include "platform/fixed_text.h"
#include "platform/qt_window.h"
#include "port_test_support.h"
#include "ports/ports.h"
#include "protocols/zmodem_transfer.h"
#include "protocols/zmodem_window.h"
#include "test_files.h"

namespace {

struct Reported {
  std::vector<std::pair<ULONG, intptr_t>> done;    // message, result
  std::vector<std::pair<intptr_t, std::string>> files;  // direction, lastFile.path at that moment
  TransferArea* area = nullptr;
} reported;

MRESULT StandInSessionProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case UM_ZM_SEND_DONE:
    case UM_ZM_RECEIVE_DONE:
      reported.done.emplace_back(msg, LONGFROMMP(mp1));
      return nullptr;
    case UM_FILE_DONE:
      reported.files.emplace_back(LONGFROMMP(mp1), reported.area->lastFile.path);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// Runs `command` with its standard input and output on the pty `device`.
pid_t RunOnPty(const std::string& device, const std::string& command) {
  std::string line = "exec <" + device + " >" + device + " 2>/dev/null; " + command;
  const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
  pid_t pid = -1;
  posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ);
  return pid;
}

std::string FieldText(HWND client, USHORT id) {
  char text[200] = {};
  WinQueryDlgItemText(client, id, sizeof text, text);
  return text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ZmodemWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(access("/usr/bin/sz", X_OK) == 0 && access("/usr/bin/socat", X_OK) == 0)
        << "lrzsz or socat not installed; scripts/setup.sh installs them";
    EnsureApp();
    // After the window system is up, so that its box presenter does not
    // replace the catcher's: a write after the hang-up shows "WriteToPort".
    caught = std::make_unique<porttest::Caught>();
    RegisterZmodemWindow(0);
    WinRegisterClass(0, "StandInSession", StandInSessionProc, 0, sizeof(void*));
    reported = Reported{};
    reported.area = &area;
    ASSERT_TRUE(pair.ready());
    gConfig.Clear();
    gConfig.comPorts.push_back(porttest::ComEntry(pair.a(), "Pty", 57600));
    inbound = scratch.path() + "/in/";
    mkdir(inbound.c_str(), 0755);
    orba::CopyText(gConfig.paths.inboundPath, inbound);
    ASSERT_EQ(OpenPorts(), 0);
    session = WinCreateWindow(HWND_DESKTOP, "StandInSession", "", 0, 0, 0, 400, 300, nullptr, nullptr, 1, nullptr,
                              nullptr);
    frame = CreateWindowFromTemplate(ID_ZMODEM_WINDOW, session, kZmodemClass);
    ASSERT_NE(frame, nullptr);
    client = WinWindowFromID(frame, FID_CLIENT);
    area.sessionWindow = session;
    area.port = porttest::ComPort(0);
    area.fileList = files;
    area.blockMode = 1;
    area.file = -1;
  }
  void TearDown() override {
    if (frame) WinDestroyWindow(frame);
    if (session) WinDestroyWindow(session);
    ClosePorts();
    gConfig.Clear();
    orba::gDebugMode = false;
    for (pid_t p : peers) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
  std::string Status() {
    auto* field = qobject_cast<QPlainTextEdit*>(WinQueryWidget(WinWindowFromID(client, orba::kFieldStatus)));
    return field ? field->toPlainText().toStdString() : "";
  }
  int Progress() {
    auto bars = WinQueryWidget(client)->findChildren<QProgressBar*>();
    return bars.size() == 1 ? bars[0]->value() : -1;
  }
  bool DoneWith(ULONG msg) {
    return !reported.done.empty() && reported.done.back().first == msg;
  }

  porttest::ScratchDir scratch;  // also the working folder, where ZMODEM.LOG goes
  porttest::SocatPtyPair pair{scratch.path()};
  std::unique_ptr<porttest::Caught> caught;
  std::string inbound;
  HWND session = nullptr, frame = nullptr, client = nullptr;
  FileEntry files[kMaxFiles]{};
  TransferArea area{};
  std::vector<pid_t> peers;
};

TEST_F(ZmodemWindow, SendsThenReceivesAndPassesEachFileOn) {
  orba::gDebugMode = true;
  std::string out = scratch.path() + "/out", dst = scratch.path() + "/dst";
  mkdir(out.c_str(), 0755);
  mkdir(dst.c_str(), 0755);
  zt::Bytes mail = zt::RandomBytes(40000, 1), answer = zt::RandomBytes(30000, 2);
  zt::WriteFile(out + "/mail.pkt", mail, 1600000001);
  zt::WriteFile(out + "/answer.pkt", answer, 1600000003);
  orba::CopyText(files[0].path, out + "/mail.pkt");
  files[0].size = 40000;
  // A tiny file right behind: it must not replace the first one's entry
  // before the Session window has read it.
  zt::WriteFile(out + "/tiny.req", zt::B("offered.lst\r\n"), 1600000002);
  orba::CopyText(files[1].path, out + "/tiny.req");

  peers.push_back(RunOnPty(pair.b(), "cd " + dst + " && exec rz -b -y"));
  WinSendMsg(client, UM_ZM_SEND, &area, nullptr);
  EXPECT_EQ(area.zmodemWindow, client);
  EXPECT_EQ(area.direction, 0);
  EXPECT_EQ(FieldText(client, ID_ZMODEM_DIRECTION), "Sent:");
  EXPECT_TRUE(WinIsWindowVisible(frame));
  ASSERT_TRUE(RunUntil([&] { return DoneWith(UM_ZM_SEND_DONE); }, 30000)) << Status();
  EXPECT_EQ(reported.done.back().second, 100);
  ASSERT_EQ(reported.files.size(), 2u);
  EXPECT_EQ(reported.files[0], (std::pair<intptr_t, std::string>{1, out + "/mail.pkt"}));
  EXPECT_EQ(reported.files[1], (std::pair<intptr_t, std::string>{1, out + "/tiny.req"}));
  EXPECT_EQ(files[0].sent, 1);
  EXPECT_EQ(files[1].sent, 1);
  EXPECT_EQ(zt::ReadFile(dst + "/mail.pkt"), mail);
  EXPECT_EQ(FieldText(client, orba::kFieldName), "tiny.req");
  EXPECT_EQ(FieldText(client, orba::kFieldPosition), "13");
  EXPECT_EQ(Progress(), 1000);
  EXPECT_NE(Status().find("ZFIN rcvd"), std::string::npos) << Status();
  EXPECT_FALSE(WinIsWindowVisible(frame));
  EXPECT_EQ(area.atomTable, nullptr);

  peers.push_back(RunOnPty(pair.b(), "cd " + out + " && exec sz -b answer.pkt"));
  WinSendMsg(client, UM_ZM_RECEIVE, &area, nullptr);
  EXPECT_EQ(FieldText(client, ID_ZMODEM_DIRECTION), "Rcvd:");
  EXPECT_EQ(area.direction, 1);
  EXPECT_EQ(Status().find("ZFIN rcvd"), std::string::npos);  // emptied for the new direction
  ASSERT_TRUE(RunUntil([&] { return DoneWith(UM_ZM_RECEIVE_DONE); }, 30000)) << Status();
  EXPECT_EQ(reported.done.back().second, 100);
  ASSERT_EQ(reported.files.size(), 3u);
  EXPECT_EQ(reported.files[2], (std::pair<intptr_t, std::string>{2, inbound + "ANSWER.PKT"}));
  EXPECT_EQ(zt::ReadFile(inbound + "ANSWER.PKT"), answer);
  EXPECT_EQ(zt::MTime(inbound + "ANSWER.PKT"), 1600000003);
  EXPECT_EQ(FieldText(client, orba::kFieldCrc), "CRC-32");

  // The log holds both directions' steps, each line ended by CR LF.
  std::string log = ReadText(scratch.path() + "/" + kZmodemLogName);
  size_t sent = log.find("ZFIN rcvd\r\n"), received = log.find("ZFIN sent\r\n", sent);
  EXPECT_NE(sent, std::string::npos) << log;
  EXPECT_NE(received, std::string::npos) << log;
  EXPECT_EQ(log.find("Carrier"), std::string::npos);
}

TEST_F(ZmodemWindow, HangUpEndsTheDirectionWithCarrierLost) {
  std::string out = scratch.path() + "/out", dst = scratch.path() + "/dst";
  mkdir(out.c_str(), 0755);
  mkdir(dst.c_str(), 0755);
  zt::WriteFile(out + "/big.bin", zt::RandomBytes(8u << 20, 3));
  orba::CopyText(files[0].path, out + "/big.bin");
  peers.push_back(RunOnPty(pair.b(), "cd " + dst + " && exec rz -b -y"));
  WinSendMsg(client, UM_ZM_SEND, &area, nullptr);
  ASSERT_TRUE(RunUntil([&] { return Status().find("sending Data") != std::string::npos; }, 10000)) << Status();
  pair.End();
  ASSERT_TRUE(RunUntil([&] { return DoneWith(UM_ZM_SEND_DONE); }, 5000)) << Status();
  EXPECT_EQ(reported.done.back().second, 102);
  EXPECT_NE(Status().find("Carrier lost"), std::string::npos) << Status().substr(Status().size() > 300 ? Status().size() - 300 : 0);
  EXPECT_EQ(files[0].sent, 0);
  EXPECT_TRUE(reported.files.empty());
  // Without DEBUG there is no transfer log.
  EXPECT_NE(access((scratch.path() + "/" + kZmodemLogName).c_str(), F_OK), 0);
}

}  // namespace
