// The Handshake window inside a stand-in Session window: against ifcico,
// called through the virtual modem, it detects EMSI or WaZOO, fills the
// HandshakeResult and reports UM_HS_DONE 100; on a pty line, a remote that
// hangs up gives "Carrier lost" and 105, and a window destroyed during the
// handshake ends it without a report.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <filesystem>
#include <string>
#include <vector>

#include "../platform/qt_test_app.h"
#include "config/config_store.h"
#include "fido/session_records.h"
#include "ifcico_peer.h"
#include "platform/dialog.h"
#include "platform/fixed_text.h"
#include "platform/qt_window.h"
#include "port_test_support.h"
#include "ports/dial_window.h"
#include "ports/ports.h"
#include "protocols/handshake_controller.h"
#include "protocols/handshake_window.h"
#include "protocols/handshake_work.h"

namespace {

std::vector<intptr_t> doneResults;

MRESULT StandInSessionProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == UM_HS_DONE) {
    doneResults.push_back(LONGFROMMP(mp1));
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class HandshakeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    RegisterHandshakeWindow(0);
    WinRegisterClass(0, "StandInSession", StandInSessionProc, 0, sizeof(void*));
    doneResults.clear();
    gConfig.Clear();
    gConfig.mySystem.mainAddress = {2, 240, 5, 0};
    orba::CopyText(gConfig.mySystem.sysop, "Olga Orba");
    // ifcico hangs up on a Hello packet without a system name.
    orba::CopyText(gConfig.mySystem.systemName, "Orba Test Point");
    gConfig.others.passwords[0].address = {2, 5020, 999, 0};
    orba::CopyText(gConfig.others.passwords[0].password, "Secret");
    session = WinCreateWindow(HWND_DESKTOP, "StandInSession", "", 0, 0, 0, 400, 300, nullptr, nullptr, 1, nullptr,
                              nullptr);
    frame = CreateWindowFromTemplate(ID_PHASE_WINDOW, session, kHandshakeClass);
    ASSERT_NE(frame, nullptr);
    result.sessionWindow = session;
    result.port = PortId{PORT_COM, 0, 0};
    result.calledAddress = {2, 5020, 999, 0};
  }
  void TearDown() override {
    if (frame) WinDestroyWindow(frame);
    WinDestroyWindow(session);
    ClosePorts();
    gConfig.Clear();
  }
  void OpenLine(const std::string& device) {
    gConfig.comPorts.push_back(porttest::ComEntry(device, "Line"));
    ASSERT_EQ(OpenPorts(), 0);
  }
  // The dial phase in short: the virtual modem calls ifcico.
  bool DialThroughTheVirtualModem(uint16_t port) {
    std::string command = "ATD127.0.0.1:" + std::to_string(port) + "\r";
    uint32_t written = 0;
    WriteToPort(result.port, command.data(), static_cast<uint32_t>(command.size()), &written);
    std::string answer = porttest::ReadPort(result.port, 1000, 5000);
    for (int i = 0; i < 50 && answer.find("CONNECT") == std::string::npos; ++i)
      answer += porttest::ReadPort(result.port, 1000, 100);
    return answer.find("CONNECT") != std::string::npos;
  }
  HWND Client() { return WinWindowFromID(frame, FID_CLIENT); }
  std::string FieldText() {
    auto* field = qobject_cast<QPlainTextEdit*>(WinQueryWidget(WinWindowFromID(Client(), ID_PHASE_STATUS)));
    return field ? field->toPlainText().toStdString() : "(no field)";
  }

  porttest::ScratchDir scratch;
  porttest::Caught caught;
  HWND session = nullptr;
  HWND frame = nullptr;
  HandshakeResult result{};
};

TEST_F(HandshakeWindowTest, BothHandshakesWithIfcicoFillTheResult) {
  ASSERT_TRUE(calltest::IfcicoPeer::Available()) << "ifcico or socat not installed; scripts/setup.sh installs them";
  struct Case {
    bool emsi;
    uint8_t protocolKind;
    const char* detected;
    const char* mailerStart;
    const char* sysop;
  } cases[] = {
      {true, PROTOCOL_EMSI, "EMSI detected\n\n", "IFCICO", "TEST SYSOP"},
      {false, PROTOCOL_WAZOO, "WaZOO detected\n\n", "FTSC product-code:", "Test Sysop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detected);
    std::string sub = scratch.path() + (c.emsi ? "/emsi" : "/wazoo");
    std::filesystem::create_directories(sub);
    calltest::IfcicoPeer peer(sub);
    peer.Configure(c.emsi);
    ASSERT_TRUE(peer.ListenOnTcp());
    OpenLine("TCP");
    ASSERT_TRUE(DialThroughTheVirtualModem(peer.port()));
    HWND client = Client();
    doneResults.clear();
    result = HandshakeResult{};
    result.sessionWindow = session;
    result.port = PortId{PORT_COM, 0, 0};
    result.calledAddress = {2, 5020, 999, 0};

    WinSendMsg(client, UM_HS_START, &result, nullptr);
    EXPECT_TRUE(WinIsWindowVisible(frame));
    ASSERT_TRUE(RunUntil([] { return !doneResults.empty(); }, 40000)) << FieldText();
    EXPECT_EQ(doneResults, std::vector<intptr_t>{HS_OK}) << FieldText() << peer.Log();
    EXPECT_FALSE(WinIsWindowVisible(frame));
    EXPECT_EQ(result.protocolKind, c.protocolKind);
    EXPECT_EQ(result.remoteAddress.net, 5020);
    EXPECT_EQ(result.remoteAddress.node, 999);
    EXPECT_EQ(std::string(result.remoteMailer).rfind(c.mailerStart, 0), 0u) << result.remoteMailer;
    EXPECT_STREQ(result.remoteSysop, c.sysop);
    // Each status text is followed by an empty line.
    EXPECT_NE(FieldText().find(c.detected), std::string::npos) << FieldText();
    if (c.emsi) {
      // A picture of the window after the handshake, to be looked at.
      QWidget* widget = WinQueryWidget(frame);
      widget->show();
      EXPECT_TRUE(widget->grab().save(ORBA_BUILD_DIR "/handshake_window.png"));
      widget->hide();
    }
    // The carrier watch stays quiet after the end, and nothing is reported twice.
    RunFor(1200);
    EXPECT_EQ(doneResults.size(), 1u);

    // One Handshake window serves one handshake: the next gets a new one.
    WinDestroyWindow(frame);
    frame = CreateWindowFromTemplate(ID_PHASE_WINDOW, session, kHandshakeClass);
    ClosePorts();
    gConfig.comPorts.clear();
  }
}

TEST_F(HandshakeWindowTest, RemoteHangingUpIsCarrierLost) {
  porttest::SocatPtyPair pair(scratch.path());
  ASSERT_TRUE(pair.ready()) << "socat could not make a pty pair";
  OpenLine(pair.a());
  WinSendMsg(Client(), UM_HS_START, &result, nullptr);
  RunFor(1500);  // "Beep!" goes out; nobody answers
  EXPECT_NE(FieldText().find("Beep!"), std::string::npos) << FieldText();
  pair.End();
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(RunUntil([] { return !doneResults.empty(); }, 5000)) << FieldText();
  EXPECT_LT(t.elapsed(), 2000);
  EXPECT_EQ(doneResults, std::vector<intptr_t>{HS_CARRIER_LOST});
  EXPECT_TRUE(FieldText().ends_with("Carrier lost\n")) << FieldText();
  EXPECT_EQ(result.remoteAddress.net, 0);  // nothing taken from the remote
}

TEST_F(HandshakeWindowTest, DestroyedDuringTheHandshakeReportsNothing) {
  porttest::SocatPtyPair pair(scratch.path());
  ASSERT_TRUE(pair.ready()) << "socat could not make a pty pair";
  OpenLine(pair.a());
  WinSendMsg(Client(), UM_HS_START, &result, nullptr);
  RunFor(1200);
  QElapsedTimer t;
  t.start();
  WinDestroyWindow(frame);
  frame = nullptr;
  EXPECT_LT(t.elapsed(), 500);
  RunFor(800);
  EXPECT_TRUE(doneResults.empty());
}

}  // namespace
