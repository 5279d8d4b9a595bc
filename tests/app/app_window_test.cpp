// The application run in the test process: start-up with and without a
// profile, the command line, the menu bar, tiling and rescaling, the saved
// place, the Settings refusal, the Terminal menu, help and the About box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTabWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include "app/commands.h"
#include "app/orbadlg.h"
#include "platform/help.h"
#include "platform/menu.h"
#include "platform/qt_window.h"
#include "session/sessionlist_window.h"
#include "settings/settings_ids.h"
#include "settings/settings_notebook.h"
#include "support/app_run.h"

using namespace orba::test;

namespace {

// Reads the text of the log window through its Qt widget: frame, then client, then the field by
// its id. When the field is not a QPlainTextEdit the result is empty, so a search in it fails as a
// test failure and not as a crash.
std::string FieldText801() {
  HWND client = WinWindowFromID(gApp.logfileFrame, FID_CLIENT);
  auto* edit = qobject_cast<QPlainTextEdit*>(WinQueryWidget(WinWindowFromID(client, ID_LOGFILE_FIELD)));
  return edit ? edit->toPlainText().toStdString() : "";
}

// The struct starts zeroed, so a query that fills nothing in compares as 0, 0, 0, 0 and not as
// leftover memory.
SWP PosOf(HWND hwnd) {
  SWP swp{};
  WinQueryWindowPos(hwnd, &swp);
  return swp;
}

// A macro and not a function, so that a failure names the line of the test that used it. The first
// argument is copied into s_ and so evaluated once, and the four numbers are compared as one
// vector, so that a failure prints the whole rectangle.
#define EXPECT_RECT(swp, ex, ey, ecx, ecy)                                   \
  do {                                                                       \
    SWP s_ = (swp);                                                          \
    EXPECT_EQ(std::vector<LONG>({s_.x, s_.y, s_.cx, s_.cy}), std::vector<LONG>({ex, ey, ecx, ecy})); \
  } while (0)

// The order of the members matters: dir is built first and destroyed last, so the temporary folder
// is the current one for as long as app exists. A test that expects boxes or dialogs puts its own
// hook in place of the one from SetUp.
class App : public ::testing::Test {
 protected:
  // No box may wait for a user: unexpected ones are answered and kept.
  void SetUp() override {
    EnsureApp();
    SetMessageBoxHook([this](const MessageBoxRequest& r) {
      // Kept as "title: text", the form in which the tests below search for a box.
      unexpectedBoxes.push_back(r.title + ": " + r.text);
      return MBID_ENTER;
    });
  }
  // Hooks hold references to the fixture and to locals of the test body. The locals are gone by
  // now and the members go next, so no hook may stay behind to be called.
  void TearDown() override {
    SetMessageBoxHook(nullptr);
    SetModalDialogHook(nullptr);
  }
  TempDir dir{EnterDir::kYes};
  AppRun app;
  std::vector<std::string> unexpectedBoxes;
};

// The first run with a profile: the place, the title, the log line, the tiling and then the
// rescaling, which builds on the tiled positions measured before it.
TEST_F(App, WithProfileStartsAtTheSavedPlaceLogsTheStartAndTiles) {
  WriteTestProfile(40, 30, 700, 500);
  app.Start();
  EXPECT_RECT(PosOf(gApp.mainFrame), 40, 30, 700, 500);
  char title[64];
  WinQueryWindowText(gApp.mainFrame, sizeof title, title);
  EXPECT_STREQ(title, "Orba 1.0/tam Rev:16");

  std::vector<std::string> lines = CrLfLines(ReadFile("ORBA.LOG"));
  // While the program runs the log has the start line alone; the Exit line and the empty line
  // after it come at the end of a run.
  ASSERT_EQ(lines.size(), 1u);
  // The day of the compile date may be padded with a blank, as __DATE__ does: "Mar  3 1996"
  // matches as well as "Mar 13 1996".
  EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d Start Orba 1.0/tam Rev:16 "
                                 "Compiled:[A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d$")
                  .match(QString::fromStdString(lines[0]))
                  .hasMatch())
      << lines[0];
  EXPECT_NE(FieldText801().find("Start Orba 1.0/tam Rev:16"), std::string::npos);

  // Tiled: the Logfile window over the upper half, the Sessionlist window
  // the lower half, both the full width.
  RECTL r;
  WinQueryWindowRect(gApp.mainClient, &r);
  LONG w = r.xRight, h = r.yTop;
  // y counts from the bottom, so the upper half starts at h / 2. With an odd height the top row
  // stays free: for h = 401 both windows are 200 high and the upper one ends at 400.
  EXPECT_RECT(PosOf(gApp.logfileFrame), 0, h / 2, w, h / 2);
  EXPECT_RECT(PosOf(gApp.sessionlistFrame), 0, 0, w, h / 2);
  // The Sessionlist container has its seven columns.
  HWND slClient = WinWindowFromID(gApp.sessionlistFrame, FID_CLIENT);
  auto* container = qobject_cast<QTreeWidget*>(WinQueryWidget(WinWindowFromID(slClient, 702)));
  ASSERT_NE(container, nullptr);
  QStringList titles;
  for (int i = 0; i < container->columnCount(); ++i) titles << container->headerItem()->text(i);
  EXPECT_EQ(titles, QStringList({"Status", "Node", "Last dialed", "Try", "Files", "Msgs", "Bytes"}));

  // Twice the width and height: both inner windows double.
  SWP frame = PosOf(gApp.mainFrame);
  // The menu and the borders keep their size, so adding the client's width and height to the frame
  // doubles the client exactly. The two zeros are not used as a position, because only SWP_SIZE is
  // given.
  WinSetWindowPos(gApp.mainFrame, nullptr, 0, 0, frame.cx + w, frame.cy + h, SWP_SIZE);
  // Lets the resize events run before the client is measured again.
  RunFor(50);
  WinQueryWindowRect(gApp.mainClient, &r);
  ASSERT_EQ(r.xRight, 2 * w);
  ASSERT_EQ(r.yTop, 2 * h);
  EXPECT_RECT(PosOf(gApp.sessionlistFrame), 0, 0, 2 * w, 2 * (h / 2));
  // The height is the rest up to the client's top edge, not twice h / 2. For h = 401 the window
  // scales to 400 high from y = 400 and ends at 800 of 802; a gap that small is snapped shut,
  // which gives 802 - 400 = 402.
  EXPECT_RECT(PosOf(gApp.logfileFrame), 0, 2 * (h / 2), 2 * w, 2 * h - 2 * (h / 2));

  // A picture of the main window to look at.
  std::string png = std::string(ORBA_BUILD_DIR) + "/orba_main_window.png";
  // Reading the picture back shows that a usable image was written, not just that save reported
  // success.
  ASSERT_TRUE(WinQueryWidget(gApp.mainFrame)->grab().save(QString::fromStdString(png)));
  EXPECT_FALSE(QImage(QString::fromStdString(png)).isNull());
  app.Close();
}

// Both reasons for the notebook at once: the folder has no profile and the command line asks for
// it. The words are given in mixed case, and either case has to work.
TEST_F(App, WithoutProfileAndWithSetupDebugTheNotebookComesBeforeTheStartLines) {
  struct Shown {
    USHORT id;
    bool innerWindowsExisted;
  };
  std::vector<Shown> dialogs;
  std::vector<MessageBoxRequest> boxes;
  SetModalDialogHook([&](HWND dlg) {
    // The state is taken at the moment the dialog shows. A log window that exists by then would
    // mean that the inner windows were made before the settings were known.
    dialogs.push_back({WinQueryWindowUShortId(dlg), gApp.logfileFrame != nullptr});
    WinDismissDlg(dlg, DID_OK);
  });
  // Takes the place of the fixture's hook, because here the boxes are expected and their texts are
  // checked.
  SetMessageBoxHook([&](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return MBID_ENTER;
  });
  app.Start({"setup", "Debug"});
  // Once for the missing profile, once for SETUP; both before UM_INIT.
  ASSERT_EQ(dialogs.size(), 2u);
  for (const Shown& d : dialogs) {
    EXPECT_EQ(d.id, orba::settings::IDD_SETTINGS);
    EXPECT_FALSE(d.innerWindowsExisted);
  }
  // A fresh profile names no log file: the two boxes, then the lines show
  // in the window only.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Cannot open Logfile \nrc=2 Class=8 Action=3 Locus=2 ");
  EXPECT_EQ(boxes[1].text, "Logfile open failed\nrc=2 Class=8 Action=3 Locus=2 ");
  EXPECT_EQ(boxes[0].title, "Errore fatalo!");
  std::string field = FieldText801();
  size_t start = field.find("Start Orba 1.0/tam Rev:16");
  ASSERT_NE(start, std::string::npos);
  // The search begins at the start line, so the debug line is found only if it comes after it.
  EXPECT_NE(field.find("Running in Debug-Mode", start), std::string::npos);
  app.Close();
}

// The same menu command twice, with only the state of the port changed in between: 1 refuses the
// notebook, 2 lets it open.
TEST_F(App, SettingsAreRefusedWhileAPortIsInUse) {
  WriteTestProfile(40, 30, 700, 500);
  app.Start();
  std::vector<MessageBoxRequest> boxes;
  int dialogs = 0;
  SetMessageBoxHook([&](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return MBID_ENTER;
  });
  SetModalDialogHook([&](HWND dlg) {
    ++dialogs;
    WinDismissDlg(dlg, DID_CANCEL);
  });
  PortEntry port{};
  orba::CopyText(port.codename, "Modem1");
  orba::CopyText(port.device, "TCP");  // opens again after the notebook without a box
  port.state = 1;
  // Added after the start, so the start-up never opened this port; the refusal rests on its state
  // field alone.
  gConfig.comPorts.push_back(port);
  WinQueryMenuAction(WinWindowFromID(gApp.mainFrame, FID_MENU), IDM_SETTINGS)->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Settings error");
  EXPECT_EQ(boxes[0].text, "It is not possible to change settings while ports are in use\nClose all ports, then try again");
  EXPECT_EQ(boxes[0].id, ID_SETTINGS_ERROR);
  // The mask picks out the button, icon and help bits, so other style bits do not matter to this
  // check.
  EXPECT_EQ(boxes[0].style & (MB_BUTTONS | MB_ICONS | MB_HELP), MB_ENTER | MB_ERROR | MB_HELP);
  EXPECT_EQ(dialogs, 0);
  // A port that is not available does not count.
  gConfig.comPorts[0].state = 2;
  WinQueryMenuAction(WinWindowFromID(gApp.mainFrame, FID_MENU), IDM_SETTINGS)->trigger();
  EXPECT_EQ(dialogs, 1);
  // Still the one box of the first attempt.
  EXPECT_EQ(boxes.size(), 1u);
  app.Close();
}

// SETUP after a run that ended with a Terminal or a session on a port: the
// port's state in the file means nothing, the notebook opens, and the
// ports are opened once, by the start-up, after it.
TEST_F(App, SetupOpensTheNotebookWhateverTheLastRunLeftAndThePortsOpenOnce) {
  // Each pass is a full run with its own profile and log, once for each state the file may have
  // kept.
  for (uint8_t stored : {PORT_IN_USE, PORT_FREE}) {
    gConfig.Clear();
    orba::CopyText(gConfig.paths.logFile, "ORBA.LOG");
    // After the first field the order is cy, cx, y, x, so this is the place 40, 30 with a size of
    // 700 by 500.
    gConfig.mainWinSwp = MainWinSWP{0, 500, 700, 30, 40, 0, 0, 0, 0};
    // One port that opens without a box and one whose device does not exist. Each attempt to open
    // the second one shows a box, so the number of boxes tells how often the ports were opened.
    PortEntry net{}, gone{};
    orba::CopyText(net.device, "TCP");
    orba::CopyText(net.codename, "Net");
    orba::CopyText(gone.device, "/dev/ttyNONE9");
    orba::CopyText(gone.codename, "Gone");
    net.state = gone.state = stored;
    gConfig.comPorts = {net, gone};
    ASSERT_TRUE(WriteProfile("ORBA.INI"));
    // Emptied so that the run has to take its settings from the file and not from what is left in
    // memory.
    gConfig.Clear();
    // The log is appended to, so the lines of the first pass would be counted again in the second.
    std::filesystem::remove("ORBA.LOG");
    unexpectedBoxes.clear();
    int notebooks = 0;
    SetModalDialogHook([&](HWND dlg) {
      // The comparison adds 1 for the notebook and 0 for another dialog; both are dismissed.
      notebooks += WinQueryWindowUShortId(dlg) == orba::settings::IDD_SETTINGS;
      WinDismissDlg(dlg, DID_OK);
    });
    app.Start({"SETUP"});
    EXPECT_EQ(notebooks, 1) << int(stored);
    ASSERT_EQ(unexpectedBoxes.size(), 1u) << int(stored) << ": " << unexpectedBoxes.front();
    // rfind with position 0 tests for a beginning; whatever follows the port's name in the text is
    // left open.
    EXPECT_EQ(unexpectedBoxes[0].rfind("Errore fatalo!: Cannot open serial port /dev/ttyNONE9 (Gone)", 0), 0u)
        << unexpectedBoxes[0];
    int opened = 0, closed = 0;
    // Read before Close, so that only lines up to here count. One "Opened" and no "Closed" show
    // that the ports were not opened before the notebook and then closed for it.
    for (const std::string& line : CrLfLines(ReadFile("ORBA.LOG"))) {
      opened += LogMessage(line) == "Opened Port TCP (Net)";
      closed += LogMessage(line).rfind("Closed Port", 0) == 0;
    }
    EXPECT_EQ(opened, 1) << int(stored);
    EXPECT_EQ(closed, 0) << int(stored);
    // The hook refers to notebooks, which ends with this pass, so it is taken out before the
    // program is closed.
    SetModalDialogHook(nullptr);
    app.Close();
  }
}

// Checks the texts and keys of the menu first, then that a command reaches its handler by the menu
// and by its key.
TEST_F(App, MenuBarItemsKeysAndCommandHandlers) {
  WriteTestProfile(40, 30, 700, 500);
  app.Start();
  HWND bar = WinWindowFromID(gApp.mainFrame, FID_MENU);
  struct Item {
    USHORT id;
    const char* text;
    const char* key;
  };
  const Item items[] = {
      {IDM_MAILER, "&Mailer", ""},          {IDM_SCAN_MSGBASE, "&Scan MsgBase", "Ctrl+S"},
      {IDM_POLL_BOSS, "Poll &Boss", "Ctrl+B"}, {IDM_POLL, "&Poll/Empty", "Ctrl+P"},
      {IDM_TRANSMIT, "&Transmit", "Ctrl+T"}, {IDM_REQUEST, "&Request", "Ctrl+R"},
      {IDM_OPTIONS, "&Options", ""},        {IDM_SETTINGS, "&Settings...", ""},
      {IDM_WINDOWS, "&Windows", ""},        {IDM_TILE, "&Tile", ""},
      {IDM_TERMINAL, "&Terminal", ""},      {IDM_HELP, "&Help", ""},
      {IDM_HELP_FOR_HELP, "&Help for help", ""}, {IDM_HELP_CONTENTS, "Help &contents", ""},
      {IDM_HELP_INDEX, "Help &index", ""},  {IDM_EXTENDED_HELP, "&Extended help", ""},
      {IDM_KEYS_HELP, "&Keys help", ""},    {IDM_PRODUCT_INFO, "&Product information", ""},
  };
  for (const Item& i : items) {
    QAction* a = WinQueryMenuAction(bar, i.id);
    ASSERT_NE(a, nullptr) << i.id;
    EXPECT_EQ(a->text().toStdString(), i.text);
    // An item without a key has an empty shortcut, which turns into an empty string.
    EXPECT_EQ(a->shortcut().toString().toStdString(), i.key) << i.text;
  }

  std::vector<std::string> order;
  SetCommandHandler(IDM_SCAN_MSGBASE, [&](HWND client) {
    EXPECT_EQ(client, gApp.mainClient);
    // Notes the last log line as it stands when the handler runs, which shows that the command
    // writes its line before it calls the handler.
    order.push_back("scan: " + LogMessage(CrLfLines(ReadFile("ORBA.LOG")).back()));
  });
  SetCommandHandler(IDM_POLL_BOSS, [&](HWND) { order.push_back("boss"); });
  SetCommandHandler(IDM_POLL, nullptr);
  WinQueryMenuAction(bar, IDM_SCAN_MSGBASE)->trigger();
  WinQueryMenuAction(bar, IDM_POLL_BOSS)->trigger();
  SetCommandHandler(IDM_POLL, nullptr);
  WinQueryMenuAction(bar, IDM_POLL)->trigger();  // no handler: nothing happens
  // The accelerator reaches the same command.
  QWidget* main = WinQueryWidget(gApp.mainFrame);
  // Qt delivers a shortcut only in the active window, and activation may take a moment, so the key
  // is sent after a wait of up to a second.
  main->activateWindow();
  RunUntil([&] { return main->isActiveWindow(); }, 1000);
  QTest::keyClick(main, Qt::Key_B, Qt::ControlModifier);
  // The first "boss" comes from the menu and the second from Ctrl+B; the command without a handler
  // adds nothing between them.
  EXPECT_EQ(order, std::vector<std::string>({"scan: Scanning Netmail-folder...", "boss", "boss"}));
  app.Close();
}

// With the own address 2:240/5.7 the boss is the same node with point 0, so 2:240/5.0 has to be
// queued.
TEST_F(App, PollBossQueuesTheBossOfAPointThroughTheSessionList) {
  WriteTestProfile(40, 30, 700, 500);
  // The profile is read back, changed in one field and written again, because the start-up takes
  // its settings from the file.
  gConfig.Clear();
  ASSERT_TRUE(ReadProfile("ORBA.INI"));
  gConfig.mySystem.mainAddress = {2, 240, 5, 7};
  ASSERT_TRUE(WriteProfile("ORBA.INI"));
  app.Start();
  SessionList* list = SessionlistOf(WinWindowFromID(gApp.sessionlistFrame, FID_CLIENT));
  ASSERT_NE(list, nullptr);
  HWND bar = WinWindowFromID(gApp.mainFrame, FID_MENU);
  WinQueryMenuAction(bar, IDM_POLL_BOSS)->trigger();
  // The folder has no nodelist: the look-up says so, the boss is queued.
  ASSERT_EQ(unexpectedBoxes.size(), 1u);
  EXPECT_NE(unexpectedBoxes[0].find("Cannot open nodelist"), std::string::npos);
  ASSERT_EQ(list->Entries().size(), 1u);
  const SessionEntry& entry = *list->Entries().front();
  EXPECT_EQ(std::vector<int>({entry.node.address.zone, entry.node.address.net, entry.node.address.node,
                              entry.node.address.point}),
            std::vector<int>({2, 240, 5, 0}));
  // A node has no boss: nothing is queued.
  gConfig.mySystem.mainAddress.point = 0;
  // The address was changed in memory after the start, so the command has to look at it when it
  // runs. The count of 1 is the entry queued before.
  WinQueryMenuAction(bar, IDM_POLL_BOSS)->trigger();
  EXPECT_EQ(list->Entries().size(), 1u);
  app.Close();
}

// --scan packs the netmail folder once the session list is there, as Scan
// MsgBase does; without it nothing is scanned at start.
TEST_F(App, ScanAtStartRunsTheNetmailScanAfterTheStartLines) {
  WriteTestProfile(40, 30, 700, 500);
  gConfig.Clear();
  ASSERT_TRUE(ReadProfile("ORBA.INI"));
  orba::CopyText(gConfig.paths.netmailPath, "netmail/");
  orba::CopyText(gConfig.paths.routeFile, "ROUTE.CFG");
  ASSERT_TRUE(WriteProfile("ORBA.INI"));
  // The folder is there but empty, which is why the scan reports 0 messages.
  std::filesystem::create_directory("netmail");
  std::ofstream("ROUTE.CFG") << "SEND-TO *\r\n";
  app.Start({"--scan"});
  // The scan may still be running when Start returns. If the wait runs out, the check on the
  // number of lines below fails, before a missing line is indexed.
  RunUntil([] { return ReadFile("ORBA.LOG").find("Netmail: ") != std::string::npos; }, 5000);
  std::vector<std::string> lines = CrLfLines(ReadFile("ORBA.LOG"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[0].find("Start Orba"), std::string::npos);
  EXPECT_EQ(LogMessage(lines[1]), "Scanning Netmail-folder...");
  EXPECT_EQ(LogMessage(lines[2]).rfind("Netmail: 0 messages", 0), 0u) << lines[2];
  // The text after << is evaluated only when the check fails, and then there is a first box to
  // print.
  EXPECT_TRUE(unexpectedBoxes.empty()) << unexpectedBoxes[0];
  app.Close();
}

// The item ids are 10000 plus the index of the port, so 10000 is COM1 and 10001 is Fast.
TEST_F(App, TerminalMenuListsComPortsAndDisablesBusyOnes) {
  WriteTestProfile(40, 30, 700, 500);
  app.Start();
  PortEntry a{}, b{};
  orba::CopyText(a.codename, "COM1");
  orba::CopyText(b.codename, "Fast");
  b.state = 1;
  gConfig.comPorts = {a, b};
  std::vector<uint16_t> opened;
  // Records the port and opens no window, so that the index passed on can be checked.
  SetTerminalOpener([&](HWND, uint16_t port) { opened.push_back(port); });
  HWND bar = WinWindowFromID(gApp.mainFrame, FID_MENU);
  HWND terminal = WinMenuSubmenu(bar, IDM_TERMINAL);
  auto* menu = qobject_cast<QMenu*>(WinQueryWidget(terminal));
  // The menu is filled when it is about to show, so sending the signal stands for the user opening
  // it; before that the ports set above are not in it.
  emit menu->aboutToShow();
  ASSERT_NE(WinQueryMenuAction(terminal, 10000), nullptr);
  EXPECT_EQ(WinQueryMenuAction(terminal, 10000)->text(), "COM1");
  EXPECT_TRUE(WinQueryMenuAction(terminal, 10000)->isEnabled());
  EXPECT_FALSE(WinQueryMenuAction(terminal, 10001)->isEnabled());
  // After the session the port is free again the next time the menu opens,
  // and the items are not doubled.
  gConfig.comPorts[1].state = 0;
  emit menu->aboutToShow();
  EXPECT_TRUE(WinQueryMenuAction(terminal, 10001)->isEnabled());
  EXPECT_EQ(WinQueryMenuAction(terminal, 10002), nullptr);
  int items = 0;
  // Counts the items that are not separators: two ports, so two items even after the second
  // opening.
  for (QAction* act : menu->actions()) items += act->isSeparator() ? 0 : 1;
  EXPECT_EQ(items, 2);
  WinQueryMenuAction(terminal, 10000)->trigger();
  EXPECT_EQ(LogMessage(CrLfLines(ReadFile("ORBA.LOG")).back()), "Terminal on COM1");
  // The opener gets the index of the port, 10000 - 10000 = 0, and not the id of the menu item.
  EXPECT_EQ(opened, std::vector<uint16_t>({0}));
  app.Close();
}

TEST_F(App, HelpCommandsShowTheirPanelsAndTheActiveWindowsOne) {
  WriteTestProfile(40, 30, 700, 500);
  app.Start();
  ASSERT_NE(gApp.help, nullptr);
  HWND bar = WinWindowFromID(gApp.mainFrame, FID_MENU);
  struct Case {
    USHORT command;
    const char* page;
  };
  const Case cases[] = {{IDM_KEYS_HELP, "10"},
                        {IDM_HELP_FOR_HELP, "usinghelp"},
                        {IDM_HELP_CONTENTS, "contents"},
                        {IDM_HELP_INDEX, "index"}};
  // These four commands lead to a fixed page, whichever inner window is active.
  for (const Case& c : cases) {
    WinQueryMenuAction(bar, c.command)->trigger();
    EXPECT_EQ(HelpShownPage(gApp.help), c.page);
  }
  // Activating an inner window makes extended help (and F1) show its panel.
  WinSetActiveWindow(HWND_DESKTOP, gApp.logfileFrame);
  WinQueryMenuAction(bar, IDM_EXTENDED_HELP)->trigger();
  EXPECT_EQ(HelpShownPage(gApp.help), "800");
  // F1 asks for the panel of the active inner window.
  WinSetActiveWindow(HWND_DESKTOP, gApp.sessionlistFrame);
  QWidget* main = WinQueryWidget(gApp.mainFrame);
  main->activateWindow();
  RunUntil([&] { return main->isActiveWindow(); }, 1000);
  QTest::keyClick(main, Qt::Key_F1);
  EXPECT_EQ(HelpShownPage(gApp.help), "700");
  // Every id of the help table has its panel compiled in.
  for (int panel : {20, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500, 1600,
                    1700, 1800, 1900, 2000, 2300}) {
    // Asks for the panel by number. The page name and the text are both checked, so a page that
    // has the right name but only the "No help is available" notice fails too.
    WinSendMsg(gApp.help, HM_DISPLAY_HELP, MPFROMLONG(panel), nullptr);
    auto* browser = WinQueryWidget(gApp.help)->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(HelpShownPage(gApp.help), std::to_string(panel));
    EXPECT_FALSE(browser->toPlainText().contains("No help is available")) << panel;
  }
  // A link of a panel leads to the panel it names.
  auto* browser = WinQueryWidget(gApp.help)->findChild<QTextBrowser*>();
  // Sends the signal that a click on a link sends; the file name 1700.html has to lead to page
  // 1700.
  emit browser->anchorClicked(QUrl("1700.html"));
  EXPECT_EQ(HelpShownPage(gApp.help), "1700");
  app.Close();
}

// A link in a panel names another panel's file; each must be there.
TEST(HelpPanels, EveryLinkLeadsToAPanel) {
  const QStringList panels = QDir(":/help").entryList({"*.html"}, QDir::Files);
  // With an empty list the loop below would pass without having checked a single panel.
  ASSERT_FALSE(panels.isEmpty());
  static const QRegularExpression link("href=\"([^\"]*)\"");
  int links = 0;
  for (const QString& name : panels) {
    QFile file(":/help/" + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    for (auto it = link.globalMatch(html); it.hasNext();) {
      const QString target = it.next().captured(1);
      ++links;
      // The target is taken whole as a file name, so a link with a "#" part or to a place outside
      // the help folder fails here.
      EXPECT_TRUE(QFile::exists(":/help/" + target)) << name.toStdString() << " -> " << target.toStdString();
    }
  }
  // Guards the pattern itself: if it stopped matching the panels' links, the loop would find
  // nothing to complain about.
  EXPECT_GT(links, 20);
}

TEST_F(App, F1InTheSettingsNotebookShowsThePanelOfTheFocusedPage) {
  WriteTestProfile(40, 30, 700, 500);
  app.Start();
  std::vector<std::string> pages;
  // The whole check runs inside the hook, because the notebook exists only until it is dismissed
  // at the end.
  SetModalDialogHook([&](HWND dlg) {
    QWidget* dialog = WinQueryWidget(dlg);
    dialog->activateWindow();
    RunUntil([&] { return dialog->isActiveWindow(); }, 1000);
    QTest::keyClick(dialog, Qt::Key_F1);
    pages.push_back(HelpShownPage(gApp.help));
    // Focus a field of the Paths page, shown in its tab.
    QWidget* page = WinQueryWidget(orba::settings::NotebookPage(dlg, 1400));
    // QTabWidget keeps its pages in an inner stack, so the tab widget is the grandparent of a
    // page. Going up to the dialog brings the right tab to the front at each level, should tab
    // widgets be nested.
    for (QWidget* p = page; p && p != dialog; p = p->parentWidget())
      if (auto* tabs = qobject_cast<QTabWidget*>(p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr))
        tabs->setCurrentWidget(p);
    QLineEdit* field = page ? page->findChild<QLineEdit*>() : nullptr;
    // Only a visible field can take the focus, which is why the tab had to be switched first.
    if (field) {
      field->setFocus();
      RunUntil([&] { return field->hasFocus(); }, 1000);
    }
    // The key goes to the widget that has the focus, as a real key press would; the dialog is the
    // fallback when nothing has it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_F1);
    pages.push_back(HelpShownPage(gApp.help));
    WinDismissDlg(dlg, DID_CANCEL);
  });
  WinQueryMenuAction(WinWindowFromID(gApp.mainFrame, FID_MENU), IDM_SETTINGS)->trigger();
  EXPECT_EQ(pages, std::vector<std::string>({"1000", "1400"}));
  app.Close();
}

TEST_F(App, EveryWindowClassOfTheProgramIsBuiltFromItsTemplate) {
  WriteTestProfile(40, 30, 700, 500);
  app.Start();
  struct Window {
    ULONG templateId;
    const char* className;
  };
  // Dial and Handshake share template 300, so the template alone does not settle the class and the
  // name is passed along with it.
  const Window windows[] = {{800, "Logfile"}, {700, "Sessionlist"}, {900, "Terminal"}, {400, "Session"},
                            {300, "Dial"},    {300, "Handshake"},   {200, "Zmodem"}};
  for (const Window& w : windows) {
    HWND frame = CreateWindowFromTemplate(w.templateId, gApp.mainClient, w.className);
    ASSERT_NE(frame, nullptr) << w.className;
    // The class belongs to the client window inside the frame, so that is the one asked for its
    // name.
    EXPECT_STREQ(WinQueryClassName(WinWindowFromID(frame, FID_CLIENT)), w.className);
    WinDestroyWindow(frame);
  }
  app.Close();
}

TEST_F(App, AboutBoxShowsTheProductLine) {
  WriteTestProfile(40, 30, 700, 500);
  app.Start();
  std::string title, line;
  // The texts are copied out while the box is open: buf is used for both and the dialog is
  // dismissed right after.
  SetModalDialogHook([&](HWND dlg) {
    char buf[64];
    WinQueryWindowText(dlg, sizeof buf, buf);
    title = buf;
    WinQueryDlgItemText(dlg, ID_ABOUT_TEXT, sizeof buf, buf);
    line = buf;
    WinDismissDlg(dlg, DID_OK);
  });
  WinQueryMenuAction(WinWindowFromID(gApp.mainFrame, FID_MENU), IDM_PRODUCT_INFO)->trigger();
  EXPECT_EQ(title, "About Orba");
  EXPECT_EQ(line, "Orba 1.0tam");
  app.Close();
}

}  // namespace
