// The Zmodem window inside a stand-in Session window, on a pty whose other
// end runs lrzsz: a session sends and then receives, the fields and the
// progress bar follow, each file is passed on at once; with DEBUG the steps
// go to "ZMODEM.LOG"; a hang-up ends the direction with 102.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/config_store.h"
#include "fido/session_records.h"
#include "platform/debug_mode.h"
#include "platform/dialog.h"
#include "platform/fixed_text.h"
#include "platform/qt_window.h"
#include "ports/ports.h"
#include "protocols/zmodem_transfer.h"
#include "protocols/zmodem_window.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/port_fixture.h"
#include "support/qt_test_app.h"
#include "support/socat_pty_pair.h"
#include "support/stand_in_session.h"
#include "support/temp_dir.h"
#include "test_files.h"

namespace {

// The "sending Data (length/position)" lines of a text, as (length, position).
std::vector<std::pair<uint32_t, uint32_t>> BlockLines(const std::string& text) {
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  for (size_t at = text.find("sending Data ("); at != std::string::npos; at = text.find("sending Data (", at + 1)) {
    unsigned length = 0, position = 0;
    if (std::sscanf(text.c_str() + at, "sending Data (%u/%u)", &length, &position) == 2)
      blocks.emplace_back(length, position);
  }
  return blocks;
}

std::string FieldText(HWND client, USHORT id) {
  char text[200] = {};
  WinQueryDlgItemText(client, id, sizeof text, text);
  return text;
}

class ZmodemWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(access("/usr/bin/sz", X_OK) == 0 && access("/usr/bin/socat", X_OK) == 0)
        << "lrzsz or socat not installed; scripts/setup.sh installs them";
    RegisterZmodemWindow(0);
    // The Session window reads lastFile while it handles UM_FILE_DONE.
    session.onMessage = [this](ULONG msg, MPARAM mp1, MPARAM) {
      if (msg == UM_FILE_DONE) passedOn.emplace_back(LONGFROMMP(mp1), area.lastFile.path);
    };
    ASSERT_TRUE(pair.ready());
    gConfig.Clear();
    gConfig.comPorts.push_back(orba::test::ComEntry(pair.a(), "Pty", 57600));
    inbound = scratch.Path() + "/in/";
    mkdir(inbound.c_str(), 0755);
    orba::CopyText(gConfig.paths.inboundPath, inbound);
    ASSERT_EQ(OpenPorts(), 0);
    frame = CreateWindowFromTemplate(ID_ZMODEM_WINDOW, session.hwnd(), kZmodemClass);
    ASSERT_NE(frame, nullptr);
    client = WinWindowFromID(frame, FID_CLIENT);
    area.sessionWindow = session.hwnd();
    area.port = orba::test::ComPort(0);
    area.fileList = files;
    area.blockMode = 1;
    area.file = -1;
  }
  void TearDown() override {
    if (frame) WinDestroyWindow(frame);
    ClosePorts();
    gConfig.Clear();
    orba::gDebugMode = false;
  }
  std::string Status() {
    auto* field = qobject_cast<QPlainTextEdit*>(WinQueryWidget(WinWindowFromID(client, orba::kFieldStatus)));
    return field ? field->toPlainText().toStdString() : "";
  }
  int Progress() {
    auto bars = WinQueryWidget(client)->findChildren<QProgressBar*>();
    return bars.size() == 1 ? bars[0]->value() : -1;
  }
  // The batch's end, reported with `msg`, has come; its result in *result.
  bool DoneWith(ULONG msg, intptr_t* result = nullptr) {
    std::vector<intptr_t> results = session.ResultsOf(msg);
    if (results.empty()) return false;
    if (result) *result = results.back();
    return true;
  }

  orba::test::StandInSession session;  // first: it starts the window system
  // After the window system is up, so that its box presenter does not
  // replace the catcher's: a write after the hang-up shows "WriteToPort".
  orba::test::Caught caught;
  orba::test::TempDir scratch{orba::test::EnterDir::kYes};  // also the working folder, where ZMODEM.LOG goes
  orba::test::SocatPtyPair pair{scratch.Path()};
  std::string inbound;
  HWND frame = nullptr, client = nullptr;
  FileEntry files[kMaxFiles]{};
  TransferArea area{};
  // Each file passed on: its direction and lastFile.path at that moment.
  std::vector<std::pair<intptr_t, std::string>> passedOn;
  orba::test::ChildProcess peer;
};

TEST_F(ZmodemWindow, SendsThenReceivesAndPassesEachFileOn) {
  orba::gDebugMode = true;
  std::string out = scratch.Path() + "/out", dst = scratch.Path() + "/dst";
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

  ASSERT_TRUE(orba::test::RunOnDevice(peer, pair.b(), "cd " + dst + " && exec rz -b -y"));
  WinSendMsg(client, UM_ZM_SEND, &area, nullptr);
  EXPECT_EQ(area.zmodemWindow, client);
  EXPECT_EQ(area.direction, TransferDirection::kSending);
  EXPECT_EQ(FieldText(client, ID_ZMODEM_DIRECTION), "Sent:");
  EXPECT_TRUE(WinIsWindowVisible(frame));
  intptr_t result = 0;
  ASSERT_TRUE(RunUntil([&] { return DoneWith(UM_ZM_SEND_DONE, &result); }, 30000)) << Status();
  EXPECT_EQ(result, 100);
  ASSERT_EQ(passedOn.size(), 2u);
  EXPECT_EQ(passedOn[0], (std::pair<intptr_t, std::string>{1, out + "/mail.pkt"}));
  EXPECT_EQ(passedOn[1], (std::pair<intptr_t, std::string>{1, out + "/tiny.req"}));
  EXPECT_EQ(files[0].sent, 1);
  EXPECT_EQ(files[1].sent, 1);
  EXPECT_EQ(zt::ReadFile(dst + "/mail.pkt"), mail);
  EXPECT_EQ(FieldText(client, orba::kFieldName), "tiny.req");
  EXPECT_EQ(FieldText(client, orba::kFieldPosition), "13");
  EXPECT_EQ(Progress(), 1000);
  EXPECT_NE(Status().find("ZFIN rcvd"), std::string::npos) << Status();
  EXPECT_FALSE(WinIsWindowVisible(frame));
  EXPECT_EQ(area.atomTable, nullptr);

  ASSERT_TRUE(orba::test::RunOnDevice(peer, pair.b(), "cd " + out + " && exec sz -b answer.pkt"));
  WinSendMsg(client, UM_ZM_RECEIVE, &area, nullptr);
  EXPECT_EQ(FieldText(client, ID_ZMODEM_DIRECTION), "Rcvd:");
  EXPECT_EQ(area.direction, TransferDirection::kReceiving);
  EXPECT_EQ(Status().find("ZFIN rcvd"), std::string::npos);  // emptied for the new direction
  ASSERT_TRUE(RunUntil([&] { return DoneWith(UM_ZM_RECEIVE_DONE, &result); }, 30000)) << Status();
  EXPECT_EQ(result, 100);
  ASSERT_EQ(passedOn.size(), 3u);
  EXPECT_EQ(passedOn[2], (std::pair<intptr_t, std::string>{2, inbound + "ANSWER.PKT"}));
  EXPECT_EQ(zt::ReadFile(inbound + "ANSWER.PKT"), answer);
  EXPECT_EQ(zt::MTime(inbound + "ANSWER.PKT"), 1600000003);
  EXPECT_EQ(FieldText(client, orba::kFieldCrc), "CRC-32");

  // The log holds both directions' steps, each line ended by CR LF, and the
  // line of every data block: each block starts where the one before ended.
  std::string log = orba::test::ReadFile(scratch.File(kZmodemLogName));
  std::vector<std::pair<uint32_t, uint32_t>> blocks = BlockLines(log);
  ASSERT_FALSE(blocks.empty()) << log;
  uint32_t reached = 0;
  for (auto [length, position] : blocks) {
    EXPECT_EQ(position, reached + length) << log;
    reached = position;
  }
  EXPECT_NE(log.find("last Data (" + std::to_string(40000 - reached) + "/40000) + ZEOF sent"), std::string::npos)
      << log;
  size_t sent = log.find("ZFIN rcvd\r\n"), received = log.find("ZFIN sent\r\n", sent);
  EXPECT_NE(sent, std::string::npos) << log;
  EXPECT_NE(received, std::string::npos) << log;
  EXPECT_EQ(log.find("Carrier"), std::string::npos);
}

// Without DEBUG the window shows the line of a data block a few times a
// second, not for every block; the last values and the steps all arrive.
TEST_F(ZmodemWindow, BlockLinesAreShownAFewTimesASecond) {
  std::string out = scratch.Path() + "/out", dst = scratch.Path() + "/dst";
  mkdir(out.c_str(), 0755);
  mkdir(dst.c_str(), 0755);
  zt::Bytes data = zt::RandomBytes(3u << 20, 4);
  zt::WriteFile(out + "/big.bin", data);
  orba::CopyText(files[0].path, out + "/big.bin");
  ASSERT_TRUE(orba::test::RunOnDevice(peer, pair.b(), "cd " + dst + " && exec rz -b -y"));
  QElapsedTimer clock;
  clock.start();
  WinSendMsg(client, UM_ZM_SEND, &area, nullptr);
  intptr_t result = 0;
  ASSERT_TRUE(RunUntil([&] { return DoneWith(UM_ZM_SEND_DONE, &result); }, 60000)) << Status();
  EXPECT_EQ(result, 100);
  EXPECT_EQ(zt::ReadFile(dst + "/big.bin"), data);
  // 3 MiB are at least 384 blocks; the field would keep some 170 of their
  // lines or more.
  size_t shown = BlockLines(Status()).size();
  EXPECT_GE(shown, 1u);
  EXPECT_LE(shown, static_cast<size_t>(clock.elapsed() / 200 + 10)) << Status();
  EXPECT_EQ(FieldText(client, orba::kFieldPosition), std::to_string(3u << 20));
  EXPECT_LT(Status().find("sending Data"), Status().find("+ ZEOF sent")) << Status();
  EXPECT_NE(Status().find("ZFIN rcvd"), std::string::npos) << Status();
}

TEST_F(ZmodemWindow, HangUpEndsTheDirectionWithCarrierLost) {
  std::string out = scratch.Path() + "/out", dst = scratch.Path() + "/dst";
  mkdir(out.c_str(), 0755);
  mkdir(dst.c_str(), 0755);
  zt::WriteFile(out + "/big.bin", zt::RandomBytes(8u << 20, 3));
  orba::CopyText(files[0].path, out + "/big.bin");
  ASSERT_TRUE(orba::test::RunOnDevice(peer, pair.b(), "cd " + dst + " && exec rz -b -y"));
  WinSendMsg(client, UM_ZM_SEND, &area, nullptr);
  // The first block's position is shown at once.
  ASSERT_TRUE(RunUntil([&] { return !FieldText(client, orba::kFieldPosition).empty(); }, 10000)) << Status();
  pair.End();
  intptr_t result = 0;
  ASSERT_TRUE(RunUntil([&] { return DoneWith(UM_ZM_SEND_DONE, &result); }, 5000)) << Status();
  EXPECT_EQ(result, 102);
  EXPECT_NE(Status().find("Carrier lost"), std::string::npos) << Status().substr(Status().size() > 300 ? Status().size() - 300 : 0);
  EXPECT_EQ(files[0].sent, 0);
  EXPECT_TRUE(passedOn.empty());
  // Without DEBUG there is no transfer log.
  EXPECT_NE(access(scratch.File(kZmodemLogName).c_str(), F_OK), 0);
}

}  // namespace
