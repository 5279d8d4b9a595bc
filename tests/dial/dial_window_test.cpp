// The Dial window inside a stand-in Session window: a dial on the virtual
// modem against a loopback listener reports its status texts and passes the
// outcome on; destroying the window during a dial ends it silently.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <string>

#include "../platform/qt_test_app.h"
#include "config/config_store.h"
#include "fido/session_records.h"
#include "platform/dialog.h"
#include "platform/fixed_text.h"
#include "platform/qt_window.h"
#include "port_test_support.h"
#include "ports/dial_window.h"
#include "ports/dialer.h"
#include "ports/ports.h"

namespace {

std::vector<intptr_t> dialResults;

MRESULT StandInSessionProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == UM_DIAL_DONE) {
    dialResults.push_back(LONGFROMMP(mp1));
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class DialWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    RegisterDialWindow(0);
    WinRegisterClass(0, "StandInSession", StandInSessionProc, 0, sizeof(void*));
    dialResults.clear();
    gConfig.Clear();
    gConfig.comPorts.push_back(porttest::ComEntry("TCP", "Net", 19200));
    ModemProfile m{};
    orba::CopyText(m.init, "ATZ|");
    orba::CopyText(m.dialPrefix, "ATD");
    orba::CopyText(m.dialSuffix, "|");
    orba::CopyText(m.positiveResults[0], sizeof(ResultText), "CONNECT*");
    orba::CopyText(m.negativeResults[0], sizeof(ResultText), "BUSY");
    orba::CopyText(m.otherResults[0], sizeof(ResultText), "OK");
    orba::CopyText(m.otherResults[1], sizeof(ResultText), "ATZ");
    orba::CopyText(m.otherResults[2], sizeof(ResultText), "ATD*");
    m.dialTimeout = 20;
    gConfig.modems.push_back(m);
    ASSERT_EQ(OpenPorts(), 0);
    session = WinCreateWindow(HWND_DESKTOP, "StandInSession", "", 0, 0, 0, 400, 300, nullptr, nullptr, 1, nullptr,
                              nullptr);
    ASSERT_NE(session, nullptr);
    dialFrame = CreateWindowFromTemplate(ID_PHASE_WINDOW, session, kDialClass);
    ASSERT_NE(dialFrame, nullptr);
    area.sessionWindow = session;
    area.port = PortId{PORT_COM, 0, 0};
  }
  void TearDown() override {
    if (dialFrame) WinDestroyWindow(dialFrame);
    WinDestroyWindow(session);
    ClosePorts();
    gConfig.Clear();
  }
  HWND DialClient() { return WinWindowFromID(dialFrame, FID_CLIENT); }

  porttest::ScratchDir scratch;
  porttest::Caught caught;
  HWND session = nullptr;
  HWND dialFrame = nullptr;
  DialArea area{};
};

TEST_F(DialWindow, ShowsTheTextsAndPassesTheConnectOn) {
  uint16_t listenPort = 0;
  int listener = porttest::Listen(4, &listenPort);
  ASSERT_GE(listener, 0);
  orba::CopyText(area.phone, ("127.0.0.1:" + std::to_string(listenPort)).c_str());
  WinSendMsg(DialClient(), UM_DIAL_START, &area, nullptr);
  EXPECT_EQ(area.dialWindow, DialClient());
  ASSERT_TRUE(RunUntil([] { return !dialResults.empty(); }, 10000));
  EXPECT_EQ(dialResults[0], DIAL_CONNECT);
  EXPECT_STREQ(area.resultText, "CONNECT 19200");
  EXPECT_EQ(area.atomTable, nullptr);
  EXPECT_FALSE(WinIsWindowVisible(dialFrame));
  auto* field = qobject_cast<QPlainTextEdit*>(WinQueryWidget(WinWindowFromID(DialClient(), ID_PHASE_STATUS)));
  ASSERT_NE(field, nullptr);
  // Each text is followed by an empty line.
  EXPECT_TRUE(field->toPlainText().endsWith("positive resultcode: CONNECT 19200\n\n")) << field->toPlainText().toStdString();
  close(listener);
}

TEST_F(DialWindow, DestroyedDuringTheDialEndsItWithoutAReport) {
  // The dial command waits behind eight pauses of 500 ms.
  orba::CopyText(gConfig.modems[0].dialPrefix, "~~~~~~~~ATD");
  orba::CopyText(area.phone, "127.0.0.1:9");
  gConfig.modems[0].dialTimeout = 60;
  WinSendMsg(DialClient(), UM_DIAL_START, &area, nullptr);
  RunFor(700);
  QElapsedTimer t;
  t.start();
  WinDestroyWindow(dialFrame);
  dialFrame = nullptr;
  EXPECT_LT(t.elapsed(), 500);
  RunFor(300);
  EXPECT_TRUE(dialResults.empty());
}

}  // namespace
