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

#include "config/config_store.h"
#include "fido/session_records.h"
#include "platform/dialog.h"
#include "platform/fixed_text.h"
#include "platform/qt_window.h"
#include "ports/dial_window.h"
#include "ports/dialer.h"
#include "ports/ports.h"
#include "support/port_fixture.h"
#include "support/qt_test_app.h"
#include "support/stand_in_session.h"
#include "support/temp_dir.h"

namespace {

// The tests drive the dial through window messages: UM_DIAL_START hands a DialArea to the client
// window, and the outcome comes back to the session window as UM_DIAL_DONE. The dial writes its
// result text into that same area, so the area has to outlive the dial. SetUp builds a one-port,
// one-modem configuration and opens the ports before it creates the window; TearDown goes the
// other way, window first.
class DialWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDialWindow(0);
    gConfig.Clear();
    gConfig.comPorts.push_back(orba::test::ComEntry("TCP", "Net", 19200));
    ModemProfile m{};
    orba::CopyText(m.init, "ATZ|");
    orba::CopyText(m.dialPrefix, "ATD");
    orba::CopyText(m.dialSuffix, "|");
    orba::CopyText(m.positiveResults[0], sizeof(ResultText), "CONNECT*");
    orba::CopyText(m.negativeResults[0], sizeof(ResultText), "BUSY");
    orba::CopyText(m.otherResults[0], sizeof(ResultText), "OK");
    // The modem echoes the commands it gets, so the echoes of init and dial string must be listed
    // here; a line found in no list would end the dial as unknown.
    orba::CopyText(m.otherResults[1], sizeof(ResultText), "ATZ");
    orba::CopyText(m.otherResults[2], sizeof(ResultText), "ATD*");
    m.dialTimeout = 20;
    gConfig.modems.push_back(m);
    ASSERT_EQ(OpenPorts(), 0);
    ASSERT_NE(session.hwnd(), nullptr);
    dialFrame = CreateWindowFromTemplate(ID_PHASE_WINDOW, session.hwnd(), kDialClass);
    ASSERT_NE(dialFrame, nullptr);
    area.sessionWindow = session.hwnd();
    area.port = PortId{PORT_COM, 0, 0};
  }
  void TearDown() override {
    if (dialFrame) WinDestroyWindow(dialFrame);
    ClosePorts();
    gConfig.Clear();
  }
  HWND DialClient() { return WinWindowFromID(dialFrame, FID_CLIENT); }

  orba::test::StandInSession session;  // first: it starts the window system
  orba::test::TempDir scratch{orba::test::EnterDir::kYes};
  orba::test::Caught caught;
  HWND dialFrame = nullptr;
  DialArea area{};
};

TEST_F(DialWindow, ShowsTheTextsAndPassesTheConnectOn) {
  uint16_t listenPort = 0;
  int listener = orba::test::Listen(4, &listenPort);
  ASSERT_GE(listener, 0);
  orba::CopyText(area.phone, ("127.0.0.1:" + std::to_string(listenPort)).c_str());
  WinSendMsg(DialClient(), UM_DIAL_START, &area, nullptr);
  EXPECT_EQ(area.dialWindow, DialClient());
  ASSERT_TRUE(RunUntil([&] { return !session.ResultsOf(UM_DIAL_DONE).empty(); }, 10000));
  EXPECT_EQ(session.ResultsOf(UM_DIAL_DONE), std::vector<intptr_t>{DIAL_CONNECT});
  // CONNECT* accepts whatever follows the word; the 19200 is the speed given to the port entry in
  // SetUp.
  EXPECT_STREQ(area.resultText, "CONNECT 19200");
  // The table exists only while a dial runs, so null here shows that the end of the dial released
  // it.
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
  // With 60 seconds allowed, the time-out cannot be what ends this dial.
  gConfig.modems[0].dialTimeout = 60;
  WinSendMsg(DialClient(), UM_DIAL_START, &area, nullptr);
  // 700 ms falls in the second of the eight pauses, which last 4000 ms together, so the dial
  // command is still waiting.
  RunFor(700);
  QElapsedTimer t;
  t.start();
  WinDestroyWindow(dialFrame);
  // Keeps TearDown from destroying the window a second time.
  dialFrame = nullptr;
  // About 3300 ms of pauses are left, so a destroy that sat them out would fail here.
  EXPECT_LT(t.elapsed(), 500);
  // Gives a report posted late the time to reach the session before the check.
  RunFor(300);
  EXPECT_TRUE(session.received().empty());
}

}  // namespace
