// The Terminal window in the running application, on a virtual-modem port:
// typed keys go to the modem, its echo and answers show in the field, the
// port is in use while the window is open, and "~Delete" empties the field.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "app/commands.h"
#include "app/orbadlg.h"
#include "app/terminal_window.h"
#include "fido/port_id.h"
#include "platform/menu.h"
#include "platform/pres_params.h"
#include "platform/qt_window.h"
#include "support/app_run.h"

using namespace orba::test;

namespace {

// The profile: a virtual modem and a device that does not exist.
void WriteTerminalProfile() {
  gConfig.Clear();
  orba::CopyText(gConfig.paths.logFile, "ORBA.LOG");
  gConfig.mainWinSwp = MainWinSWP{0, 500, 700, 30, 40, 0, 0, 0, 0};
  PortEntry modem{};
  modem.settings.baudRate = 38400;
  modem.settings.dataBits = 8;
  orba::CopyText(modem.device, "TCP");
  orba::CopyText(modem.codename, "Net");
  PortEntry gone = modem;
  orba::CopyText(gone.device, "/dev/ttyNONE9");
  orba::CopyText(gone.codename, "Gone");
  gConfig.comPorts = {gone, modem};
  ASSERT_TRUE(WriteProfile("ORBA.INI"));
  gConfig.Clear();
}

class TerminalWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    SetMessageBoxHook([this](const MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return MBID_ENTER;
    });
    WriteTerminalProfile();
    app.Start();
    ASSERT_EQ(gConfig.comPorts.size(), 2u);
    ASSERT_EQ(gConfig.comPorts[1].state, PORT_FREE);
  }
  void TearDown() override {
    app.Close();
    SetMessageBoxHook(nullptr);
  }
  QPlainTextEdit* Field(HWND frame) {
    HWND client = WinWindowFromID(frame, FID_CLIENT);
    return qobject_cast<QPlainTextEdit*>(WinQueryWidget(WinWindowFromID(client, ID_TERMINAL_FIELD)));
  }
  void Type(QWidget* field, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &release);
  }
  HWND TerminalFrame() {
    for (QWidget* w : QApplication::allWidgets()) {
      HWND h = WinHandleOf(w);
      if (h && std::string(WinQueryClassName(h)) == kTerminalClass) return WinQueryWindow(h, QW_PARENT);
    }
    return nullptr;
  }
  // The Terminal submenu as the user opens it: its items' texts and states.
  std::vector<std::pair<std::string, bool>> TerminalItems() {
    HWND menu = WinMenuSubmenu(WinWindowFromID(gApp.mainFrame, FID_MENU), IDM_TERMINAL);
    WinSendMsg(gApp.mainClient, WM_INITMENU, MPFROM2SHORT(IDM_TERMINAL, 0), menu);
    std::vector<std::pair<std::string, bool>> items;
    for (USHORT id = IDM_TERMINAL_FIRST;; ++id) {
      QAction* a = WinQueryMenuAction(menu, id);
      if (!a) break;
      items.emplace_back(orba::MnemonicFromQt(a->text()), a->isEnabled());
    }
    return items;
  }

  TempDir dir{EnterDir::kYes};
  AppRun app;
  std::vector<std::string> boxes;
};

TEST_F(TerminalWindow, TypedAtShowsTheEchoAndOk) {
  using Items = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(TerminalItems(), (Items{{"Gone", false}, {"Net", true}}));

  // Through the main window's Terminal command, as the menu item does.
  ASSERT_TRUE(OpenTerminal(gApp.mainClient, 1));
  HWND frame = nullptr;
  RunUntil([&] { return (frame = TerminalFrame()) != nullptr; });
  QPlainTextEdit* field = Field(frame);
  ASSERT_NE(field, nullptr);
  char title[32];
  WinQueryWindowText(frame, sizeof title, title);
  EXPECT_STREQ(title, "Terminal");
  EXPECT_EQ(gConfig.comPorts[1].state, PORT_IN_USE);
  EXPECT_EQ(TerminalItems(), (Items{{"Gone", false}, {"Net", false}})) << "a port in use is not offered";
  EXPECT_EQ(OpenTerminalWindow(gApp.mainClient, 1), nullptr) << "one terminal per port";

  // Count the field's insertions: none may hold more than 99 characters.
  int largestInsertion = 0;
  QObject::connect(field->document(), &QTextDocument::contentsChange,
                   [&](int, int, int added) { largestInsertion = std::max(largestInsertion, added); });
  Type(field, Qt::Key_A, "A");
  Type(field, Qt::Key_T, "T");
  Type(field, Qt::Key_Return, "\r");
  // The modem echoes "AT" and CR and answers CR LF "OK" CR LF; the field
  // breaks the line at each CR or CR LF.
  EXPECT_TRUE(RunUntil([&] { return field->toPlainText() == "AT\n\nOK\n"; }, 3000))
      << field->toPlainText().toStdString();

  // A picture of the terminal to look at.
  std::string png = std::string(ORBA_BUILD_DIR) + "/orba_terminal_window.png";
  EXPECT_TRUE(WinQueryWidget(frame)->grab().save(QString::fromStdString(png)));

  // A long answer arrives in pieces of at most 99 characters.
  std::string lots = "AT";
  for (int i = 0; i < 40; ++i) lots += "S0?";
  lots += "\r";
  for (char c : lots) Type(field, Qt::Key_unknown, QString(QChar(c)));
  EXPECT_TRUE(RunUntil([&] { return field->toPlainText().size() > 300 && field->toPlainText().endsWith("OK\n"); },
                       3000))
      << field->toPlainText().toStdString();
  EXPECT_LE(largestInsertion, 99);

  // "~Delete" of the popup menu (a double click of button 2) empties it.
  QPoint at(10, 10);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, field->viewport()->mapToGlobal(at), Qt::RightButton,
                  Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(field->viewport(), &dbl);
  RunFor(50);
  QMenu* popup = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) popup = m;
  ASSERT_NE(popup, nullptr) << "the popup menu shows";
  ASSERT_NE(popup->activeAction(), nullptr);
  EXPECT_EQ(orba::MnemonicFromQt(popup->activeAction()->text()), "~Delete");
  QStringList items;
  for (QAction* a : popup->actions())
    if (!a->isSeparator()) items << a->text();
  EXPECT_EQ(items, QStringList({"&Delete", "&Font...", "&Colours..."}));
  popup->activeAction()->trigger();
  popup->close();
  EXPECT_TRUE(RunUntil([&] { return field->toPlainText().isEmpty(); }, 1000));

  // Closing the window gives the port back.
  WinSendMsg(WinWindowFromID(frame, FID_CLIENT), WM_CLOSE, nullptr, nullptr);
  RunFor(50);
  EXPECT_EQ(gConfig.comPorts[1].state, PORT_FREE);
  EXPECT_EQ(TerminalItems(), (Items{{"Gone", false}, {"Net", true}}));
}

// Bytes from the line: text up to a zero byte shows; the rest of that
// piece does not.
TEST_F(TerminalWindow, ReceivedZeroByteEndsTheShownText) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

  HWND frame = OpenTerminalWindow(gApp.mainClient, 1);
  ASSERT_NE(frame, nullptr);
  QPlainTextEdit* field = Field(frame);
  ASSERT_NE(field, nullptr);
  std::string dial = "ATE0DT127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "\r";
  for (char c : dial) Type(field, Qt::Key_unknown, QString(QChar(c)));
  ASSERT_TRUE(RunUntil([&] { return field->toPlainText().contains("CONNECT 38400"); }, 3000))
      << field->toPlainText().toStdString();
  int remote = accept(listener, nullptr, nullptr);
  ASSERT_GE(remote, 0);
  field->clear();
  ASSERT_EQ(send(remote, "shown\0hidden", 12, 0), 12);
  RunFor(400);
  ASSERT_EQ(send(remote, "next", 4, 0), 4);
  EXPECT_TRUE(RunUntil([&] { return field->toPlainText().endsWith("next"); }, 3000));
  EXPECT_EQ(field->toPlainText(), "shownnext");
  close(remote);
  close(listener);
  WinDestroyWindow(frame);
  EXPECT_EQ(gConfig.comPorts[1].state, PORT_FREE);
}

// A terminal on an ISDN port takes that port, not the COM port of the same
// index, and reads nothing while there is no connection.
TEST_F(TerminalWindow, OnAnIsdnPortItTakesTheIsdnEntry) {
  gConfig.isdnPorts.resize(2);
  orba::CopyText(gConfig.isdnPorts[1].codename, "Isdn");
  HWND frame = CreateWindowFromTemplate(IDD_TERMINAL, gApp.mainClient, kTerminalClass);
  ASSERT_NE(frame, nullptr);
  PortId isdn{PORT_ISDN, 0, 1};
  WinSendMsg(WinWindowFromID(frame, FID_CLIENT), UM_INIT, nullptr, MPFROMP(&isdn));
  EXPECT_EQ(gConfig.isdnPorts[1].state, PORT_IN_USE);
  EXPECT_EQ(gConfig.comPorts[1].state, PORT_FREE);
  RunFor(300);
  EXPECT_EQ(Field(frame)->toPlainText(), "");
  WinDestroyWindow(frame);
  EXPECT_EQ(gConfig.isdnPorts[1].state, PORT_FREE);
  EXPECT_EQ(gConfig.comPorts[1].state, PORT_FREE);
}

// Terminal windows share one record of fonts and colours: the one closed
// last decides what the next one shows, and one still open when the program
// ends keeps its own.
TEST(TerminalPresParams, TheLastClosedDecidesAndAnOpenOneIsSavedAtTheEnd) {
  EnsureApp();
  TempDir dir{EnterDir::kYes};
  AppRun app;
  gConfig.Clear();
  orba::CopyText(gConfig.paths.logFile, "ORBA.LOG");
  gConfig.mainWinSwp = MainWinSWP{0, 500, 700, 30, 40, 0, 0, 0, 0};
  gConfig.mail.savePresParams = 1;
  PortEntry net{};
  orba::CopyText(net.device, "TCP");
  orba::CopyText(net.codename, "Net");
  PortEntry net2 = net;
  orba::CopyText(net2.codename, "Net2");
  gConfig.comPorts = {net, net2};
  ASSERT_TRUE(WriteProfile("ORBA.INI"));
  gConfig.Clear();
  app.Start();

  auto field = [](HWND frame) { return WinWindowFromID(WinWindowFromID(frame, FID_CLIENT), ID_TERMINAL_FIELD); };
  auto setFont = [&](HWND frame, const std::string& font) {
    std::vector<uint8_t> value(font.begin(), font.end());
    value.push_back(0);
    ASSERT_TRUE(WinSetPresParam(field(frame), PP_FONTNAMESIZE, static_cast<ULONG>(value.size()), value.data()));
  };
  auto close = [](HWND frame) { WinSendMsg(WinWindowFromID(frame, FID_CLIENT), WM_CLOSE, nullptr, nullptr); };
  HWND first = OpenTerminalWindow(gApp.mainClient, 0);
  HWND second = OpenTerminalWindow(gApp.mainClient, 1);
  ASSERT_TRUE(first && second);
  setFont(first, "12.DejaVu Serif");
  setFont(second, "14.DejaVu Sans Mono");
  close(second);
  close(first);
  HWND third = OpenTerminalWindow(gApp.mainClient, 1);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(WinQueryWidget(field(third))->font().pointSize(), 12);
  EXPECT_EQ(WinQueryWidget(field(third))->font().family(), "DejaVu Serif");

  setFont(third, "16.DejaVu Serif");
  const orba::WindowIds ids = {ID_TERMINAL_FIELD, FID_CLIENT, IDD_TERMINAL, FID_CLIENT, ID_MAINWINDOW, 0};
  app.Close();
  ConfigStore stored;
  ASSERT_TRUE(ReadConfig("ORBA.INI", stored, /*forUse=*/true));
  std::optional<orba::PresParams> saved = orba::FindPresParams(stored.presParams, ids);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ(std::string(saved->front().value.begin(), saved->front().value.end()), std::string("16.DejaVu Serif\0", 16));
}

}  // namespace
