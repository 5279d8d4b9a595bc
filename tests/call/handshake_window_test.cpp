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

#include "config/config_store.h"
#include "fido/session_records.h"
#include "platform/dialog.h"
#include "platform/fixed_text.h"
#include "platform/qt_window.h"
#include "ports/dial_window.h"
#include "ports/ports.h"
#include "protocols/handshake_controller.h"
#include "protocols/handshake_window.h"
#include "protocols/handshake_work.h"
#include "support/ifcico_peer.h"
#include "support/port_fixture.h"
#include "support/qt_test_app.h"
#include "support/socat_pty_pair.h"
#include "support/stand_in_session.h"
#include "support/temp_dir.h"

namespace {

class HandshakeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterHandshakeWindow(0);
    gConfig.Clear();
    gConfig.mySystem.mainAddress = {2, 240, 5, 0};
    orba::CopyText(gConfig.mySystem.sysop, "Olga Orba");
    // ifcico hangs up on a Hello packet without a system name.
    orba::CopyText(gConfig.mySystem.systemName, "Orba Test Point");
    gConfig.others.passwords[0].address = {2, 5020, 999, 0};
    orba::CopyText(gConfig.others.passwords[0].password, "Secret");
    frame = CreateWindowFromTemplate(ID_PHASE_WINDOW, session.hwnd(), kHandshakeClass);
    ASSERT_NE(frame, nullptr);
    result.sessionWindow = session.hwnd();
    result.port = PortId{PORT_COM, 0, 0};
    result.calledAddress = {2, 5020, 999, 0};
  }
  void TearDown() override {
    if (frame) WinDestroyWindow(frame);
    ClosePorts();
    gConfig.Clear();
  }
  void OpenLine(const std::string& device) {
    gConfig.comPorts.push_back(orba::test::ComEntry(device, "Line"));
    ASSERT_EQ(OpenPorts(), 0);
  }
  // The dial phase in short: the virtual modem calls ifcico.
  bool DialThroughTheVirtualModem(uint16_t port) {
    std::string command = "ATD127.0.0.1:" + std::to_string(port) + "\r";
    uint32_t written = 0;
    WriteToPort(result.port, command.data(), static_cast<uint32_t>(command.size()), &written);
    std::string answer = orba::test::ReadPort(result.port, 1000, 5000);
    for (int i = 0; i < 50 && answer.find("CONNECT") == std::string::npos; ++i)
      answer += orba::test::ReadPort(result.port, 1000, 100);
    return answer.find("CONNECT") != std::string::npos;
  }
  HWND Client() { return WinWindowFromID(frame, FID_CLIENT); }
  std::string FieldText() {
    auto* field = qobject_cast<QPlainTextEdit*>(WinQueryWidget(WinWindowFromID(Client(), ID_PHASE_STATUS)));
    return field ? field->toPlainText().toStdString() : "(no field)";
  }

  std::vector<intptr_t> DoneResults() const { return session.ResultsOf(UM_HS_DONE); }

  orba::test::StandInSession session;  // first: it starts the window system
  orba::test::TempDir scratch{orba::test::EnterDir::kYes};
  orba::test::Caught caught;
  HWND frame = nullptr;
  HandshakeResult result{};
};

TEST_F(HandshakeWindowTest, BothHandshakesWithIfcicoFillTheResult) {
  ASSERT_TRUE(orba::test::IfcicoPeer::Available()) << "ifcico or socat not installed; scripts/setup.sh installs them";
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
    std::string sub = scratch.Path() + (c.emsi ? "/emsi" : "/wazoo");
    std::filesystem::create_directories(sub);
    orba::test::IfcicoPeer peer(sub);
    peer.Configure(c.emsi);
    ASSERT_TRUE(peer.ListenOnTcp());
    OpenLine("TCP");
    ASSERT_TRUE(DialThroughTheVirtualModem(peer.port()));
    HWND client = Client();
    session.Clear();
    result = HandshakeResult{};
    result.sessionWindow = session.hwnd();
    result.port = PortId{PORT_COM, 0, 0};
    result.calledAddress = {2, 5020, 999, 0};

    WinSendMsg(client, UM_HS_START, &result, nullptr);
    EXPECT_TRUE(WinIsWindowVisible(frame));
    ASSERT_TRUE(RunUntil([&] { return !DoneResults().empty(); }, 40000)) << FieldText();
    EXPECT_EQ(DoneResults(), std::vector<intptr_t>{HS_OK}) << FieldText() << peer.Log();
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
    EXPECT_EQ(DoneResults().size(), 1u);

    // One Handshake window serves one handshake: the next gets a new one.
    WinDestroyWindow(frame);
    frame = CreateWindowFromTemplate(ID_PHASE_WINDOW, session.hwnd(), kHandshakeClass);
    ClosePorts();
    gConfig.comPorts.clear();
  }
}

TEST_F(HandshakeWindowTest, RemoteHangingUpIsCarrierLost) {
  orba::test::SocatPtyPair pair(scratch.Path());
  ASSERT_TRUE(pair.ready()) << "socat could not make a pty pair";
  OpenLine(pair.a());
  WinSendMsg(Client(), UM_HS_START, &result, nullptr);
  RunFor(1500);  // "Beep!" goes out; nobody answers
  EXPECT_NE(FieldText().find("Beep!"), std::string::npos) << FieldText();
  pair.End();
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(RunUntil([&] { return !DoneResults().empty(); }, 5000)) << FieldText();
  EXPECT_LT(t.elapsed(), 2000);
  EXPECT_EQ(DoneResults(), std::vector<intptr_t>{HS_CARRIER_LOST});
  EXPECT_TRUE(FieldText().ends_with("Carrier lost\n")) << FieldText();
  EXPECT_EQ(result.remoteAddress.net, 0);  // nothing taken from the remote
}

TEST_F(HandshakeWindowTest, DestroyedDuringTheHandshakeReportsNothing) {
  orba::test::SocatPtyPair pair(scratch.Path());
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
  EXPECT_TRUE(session.received().empty());
}

}  // namespace
