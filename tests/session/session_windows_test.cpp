// The session module's windows on the offscreen platform: the Sessionlist
// window with its container, popup menu, drops and scheduler, Session
// windows with phase windows of the test, and the Select Node and Enter
// Filenames dialogs over the real nodelist.  Pictures of the Sessionlist
// and of Select Node go to ORBA_BUILD_DIR.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTreeWidget>
#include <QUrl>

#include "config/config_store.h"
#include "fido/address.h"
#include "mail/add_file.h"
#include "platform/dialog.h"
#include "platform/pres_params.h"
#include "platform/qt_window.h"
#include "platform/window.h"
#include "ports/dialer.h"
#include "ports/ports.h"
#include "protocols/zmodem_transfer.h"
#include "session/node_dialogs.h"
#include "session/session_ids.h"
#include "session/session_list.h"
#include "session/session_window.h"
#include "session/sessionlist_window.h"
#include "session_support.h"
#include "support/qt_test_app.h"

namespace {

// Drives the session windows from outside and checks both what they show and what they store. For
// each test the fixture builds a fresh configuration, a main window and a Sessionlist inside it.
// The tests then send window messages or Qt events and compare the tree's cells with the entries
// behind them. A dialog returns only when it has ended, so a hook set beforehand works its
// controls from within. Configuration, hooks and the two dial switches are global: SetUp and
// TearDown reset the first two, while the scheduler test sets the switches itself.
const std::string kNodelist = ORBA_TEST_DATA "/v7/2024/";

// The Qt application comes first, because no widget may exist without one. SetUp calls this for
// each test, so the registrations are repeated within one process.
void EnsureSessionApp() {
  EnsureApp();
  RegisterSessionWindow(0);
  RegisterSessionlistWindow(0);
  RegisterNodeDialogs();
}

// The main window only has to hold the session frames, so default handling is enough.
MRESULT MainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

// A dial window of the test: reports the result it is told, at once.
uint16_t gDialResult = 101;
bool gDialHolds = false;  // when set, the dial never ends (the user closes the window)
// Stands in for a real dial. The result is posted, not sent, so the session window gets
// UM_DIAL_DONE only after this handler has returned. With gDialHolds set nothing is posted, and
// the call stays in its dial phase until something else ends it.
MRESULT TestDialProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == UM_DIAL_START) {
    auto* area = PVOIDFROMMP<DialArea>(mp1);
    orba::CopyText(area->resultText, "NO CARRIER");
    if (!gDialHolds) WinPostMsg(area->sessionWindow, UM_DIAL_DONE, MPFROMLONG(gDialResult), nullptr);
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Holds one Sessionlist window in a main window, with a nodelist from the test data and a
// temporary folder for whatever the program writes.
class SessionWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureSessionApp();
    // The configuration is global, so ports, modem profiles and saved colours of an earlier test
    // would otherwise still be there.
    gConfig.Clear();
    orba::CopyText(gConfig.paths.nodelistPath, kNodelist);
    // Temporary and netmail path are the same folder, and both end in a slash. The drop test later
    // looks for its request file here.
    orba::CopyText(gConfig.paths.tempPath, folder_.Path() + "/");
    orba::CopyText(gConfig.paths.netmailPath, folder_.Path() + "/");
    gConfig.mySystem.mainAddress = {2, 240, 5, 0};
    WinRegisterClass(0, "TestMain", MainProc, CS_MDICLIENT, sizeof(void*));
    WinRegisterClass(0, "TestDial", TestDialProc, 0, sizeof(void*));
    RegisterDialogTemplate(9300, {{{WC_FRAME, "Dial", 9300, 0, 0, 196, 36, 0, FCF_TITLEBAR},
                                 {WC_MLE, "", 9301, 2, 2, 192, 32, WS_VISIBLE | MLS_READONLY}}});
    // The starter ignores the phase kind: whichever phase is asked for, the window built is the
    // test's dial window, which runs TestDialProc.
    SetPhaseStarter([](PhaseKind, HWND client) { return CreateWindowFromTemplate(9300, client, "TestDial"); });
    main_ = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, nullptr, "TestMain", "Orba", 0, 0, 100, &mainClient_);
    WinSetWindowPos(main_, nullptr, 0, 0, 900, 600, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    frame_ = CreateWindowFromTemplate(IDD_SESSIONLIST_WINDOW, mainClient_, kSessionlistClass);
    client_ = WinWindowFromID(frame_, FID_CLIENT);
    // UM_INIT is sent before the container is looked up. A container that is missing or not a tree
    // leaves tree_ null, which the first test checks.
    WinSendMsg(client_, UM_INIT, nullptr, nullptr);
    tree_ = qobject_cast<QTreeWidget*>(WinQueryWidget(WinWindowFromID(client_, ID_SESSIONLIST_CONTAINER)));
  }
  // The hooks are global and often capture locals of a test, so they must not outlive it. The main
  // window is destroyed only if the test has not done so itself, and the ports are closed after
  // the windows that may use them.
  void TearDown() override {
    SetModalDialogHook(nullptr);
    SetPhaseStarter(nullptr);
    if (main_) WinDestroyWindow(main_);
    ClosePorts();
  }

  // Queues a node the way the program's windows do, by message, and returns the entry the
  // Sessionlist made for it. The request is a local variable; that is enough because WinSendMsg
  // returns only after the message has been handled.
  SessionEntry* Queue(FidoAddress a, char status = 'W') {
    QueueRequest r{a, status};
    return static_cast<SessionEntry*>(WinSendMsg(client_, UM_QUEUE_NODE, MPFROMP(&r), nullptr));
  }
  // The row must exist, as topLevelItem gives null past the last one. Row 0 is the entry queued
  // last.
  QString Cell(int row, int column) const { return tree_->topLevelItem(row)->text(column); }
  void Save(QWidget* w, const char* name) {
    QString path = QString(ORBA_BUILD_DIR) + "/" + name;
    EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
  }
  // Plays a whole drag at a point of the tree. The events go to the viewport, since a scroll area
  // takes its mouse and drag events there, and the enter event must come before the drop. A failed
  // ASSERT leaves only this helper; the calling test goes on. Events are processed at the end so
  // that work put off by the drop can run.
  void Drop(const QMimeData& mime, QPoint at) {
    QWidget* viewport = tree_->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    ASSERT_TRUE(drop.isAccepted());
    QCoreApplication::processEvents();
  }

  // Members are destroyed in reverse order and only after TearDown, so log_ still catches what the
  // windows log while they close, and the folder outlives both.
  TempDir folder_;
  CaughtLog log_;
  HWND main_ = nullptr, mainClient_ = nullptr, frame_ = nullptr, client_ = nullptr;
  QTreeWidget* tree_ = nullptr;
};

TEST_F(SessionWindowsTest, ContainerShowsSevenColumnsNewestOnTop) {
  ASSERT_NE(tree_, nullptr);
  QStringList titles;
  for (int i = 0; i < tree_->columnCount(); ++i) titles << tree_->headerItem()->text(i);
  EXPECT_EQ(titles, (QStringList{"Status", "Node", "Last dialed", "Try", "Files", "Msgs", "Bytes"}));

  // A profile for the nodes' modem types, its port busy: nothing is called.
  AddComPort("VMODEM", PORT_IN_USE);
  // The nodes' modem type is in this list, so the busy port alone keeps the scheduler from calling
  // and changing the cells under test.
  AddModemProfile({"VMODEM"}, {1, 8});
  SessionEntry* first = Queue({2, 240, 12, 0});
  std::string packet = folder_.MakeFile("12345678.PKT", std::string(1200, 'p'));
  ASSERT_GE(AddFileToEntry(first, packet.c_str(), 5), 0);
  // These fields are written straight into the entry, which the tree does not notice.
  // UM_ENTRY_CHANGED below makes it show them: messages 12 and 15 become "12,15", and the 1200
  // byte packet gives the Bytes column.
  first->files[0].messages[0] = 12;
  first->files[0].messages[1] = 15;
  first->lastTime = 1'766'052'245;
  first->tries = 1;
  WinSendMsg(client_, UM_ENTRY_CHANGED, MPFROMP(first), nullptr);
  Queue({2, 240, 77, 0}, 'H');
  Queue({2, 240, 502, 0}, 'E');

  ASSERT_EQ(tree_->topLevelItemCount(), 3);
  EXPECT_EQ(Cell(0, 1), "2:240/502.0");
  EXPECT_EQ(Cell(0, 0), "E");
  EXPECT_EQ(Cell(0, 2), "not yet");
  EXPECT_EQ(Cell(1, 1), "2:240/77.0");
  EXPECT_EQ(Cell(2, 1), "2:240/12.0");
  // The time set above is 18 December 2025, 10:04:05 UTC. Day, hour and minute are left open
  // because local time depends on the time zone; month, year and the seconds 05 stay fixed.
  EXPECT_TRUE(Cell(2, 2).contains(QRegularExpression("^\\d\\d\\.12\\.2025 \\d\\d:\\d\\d:05$"))) << Cell(2, 2).toStdString();
  EXPECT_EQ(Cell(2, 3), "1");
  EXPECT_EQ(Cell(2, 4), "1");
  EXPECT_EQ(Cell(2, 5), "12,15");
  EXPECT_EQ(Cell(2, 6), "1200");
  EXPECT_EQ(tree_->topLevelItem(0)->textAlignment(1) & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  EXPECT_EQ(tree_->topLevelItem(0)->textAlignment(0) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  WinSetWindowPos(frame_, nullptr, 0, 0, 700, 200, SWP_SIZE);
  QCoreApplication::processEvents();
  Save(WinQueryWidget(frame_), "sessionlist.png");
}

// Selects three entries, one of them active, and checks that Hold and then Delete change only the
// other two.
TEST_F(SessionWindowsTest, PopupMenuActsOnTheSelectionAndSkipsActiveEntries) {
  SessionEntry* a = Queue({2, 240, 12, 0});
  SessionEntry* b = Queue({2, 240, 77, 0});
  SessionEntry* active = Queue({2, 240, 502, 0});
  active->status = 'A';
  for (int i = 0; i < 3; ++i) tree_->topLevelItem(i)->setSelected(true);

  emit tree_->customContextMenuRequested(QPoint(10, 10));
  QMenu* menu = nullptr;
  // The menu is not expected to be open as soon as the signal returns, so the test waits until Qt
  // reports an active popup.
  ASSERT_TRUE(RunUntil([&] {
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu != nullptr;
  }));
  QStringList items;
  for (QAction* action : menu->actions()) items << action->text();
  // The entry commands, then the container's fonts and colours.
  EXPECT_EQ(items, (QStringList{"&Delete", "&Reset", "&Hold", "&Waiting", "&Expedite!", "", "&Font...", "&Colours..."}));
  ASSERT_NE(menu->activeAction(), nullptr);
  EXPECT_EQ(menu->activeAction()->text(), "&Delete");
  // Actions are taken by position, and the empty text in the list above is the separator, which
  // counts as one. Index 2 is Hold.
  menu->actions()[2]->trigger();  // Hold
  menu->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(a->status, 'H');
  EXPECT_EQ(b->status, 'H');
  EXPECT_EQ(active->status, 'A');
  // The newest entry is on top, so row 0 is the active 502, row 1 is 77 and row 2 is 12.
  EXPECT_EQ(Cell(1, 0), "H");

  // The selection still covers all three rows, so Delete takes 77 and 12 and leaves the active
  // one. Pointers a and b are not used after this.
  WinSendMsg(client_, WM_COMMAND, MPFROM2SHORT(CMD_ENTRY_DELETE, CMDSRC_MENU), nullptr);
  ASSERT_EQ(tree_->topLevelItemCount(), 1);
  EXPECT_EQ(Cell(0, 1), "2:240/502.0");
}

TEST_F(SessionWindowsTest, DropsOnAnEntryAndOnEmptySpace) {
  Queue({2, 240, 12, 0});
  std::string file = folder_.MakeFile("SEND.ZIP", "zip");
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
  QRect row = tree_->visualItemRect(tree_->topLevelItem(0));
  Drop(files, row.center());
  SessionEntry* entry = SessionlistOf(client_)->Entries().front().get();
  EXPECT_STREQ(entry->files[0].path, file.c_str());
  EXPECT_EQ(Cell(0, 4), "1");

  // On empty space the user picks the node first; a search with one result
  // chooses it at once.
  SetModalDialogHook([](HWND dlg) {
    // The hook gives exactly one search and one OK. The pattern names a single node, so the dialog
    // ends by itself without a choice from the list.
    WinSetDlgItemText(dlg, kSelectNodeSearch, "2:240/77");
    WinSendMsg(dlg, WM_COMMAND, MPFROM2SHORT(DID_OK, CMDSRC_PUSHBUTTON), nullptr);
  });
  QMimeData names;
  names.setText("NODELIST.Z99 more\nFILES\n");
  // Five pixels above the lower edge of the viewport lies well below the only row, so the point
  // hits no entry.
  Drop(names, QPoint(5, tree_->viewport()->height() - 5));
  ASSERT_TRUE(RunUntil([&] { return tree_->topLevelItemCount() == 2; }));
  EXPECT_EQ(Cell(0, 1), "2:240/77.0");
  // The file name is net and node in hexadecimal: 240 is 00F0 and 77 is 004D. Of each dropped line
  // only the first word is kept, so "more" is gone, and lines end in CR LF. The request file
  // itself counts as the entry's one file.
  EXPECT_EQ(ReadFile(folder_.File("00F0004D.REQ")), "NODELIST.Z99\r\nFILES\r\n");
  EXPECT_EQ(Cell(0, 4), "1");
}

// A running session reads the entry's file list: a drop onto an active
// entry is refused at the pointer and, should it come anyway, with a beep.
TEST_F(SessionWindowsTest, DropOntoAnActiveEntryIsRefusedWithABeep) {
  SessionEntry* entry = Queue({2, 240, 12, 0});
  entry->status = 'A';
  int beeps = 0;
  SetBeepHook([&] { ++beeps; });
  std::string file = folder_.MakeFile("SEND.ZIP", "zip");
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
  QPoint at = tree_->visualItemRect(tree_->topLevelItem(0)).center();
  // The enter event only opens the drag; the refusal is looked for in the move event, which
  // carries the position over the active row.
  QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(tree_->viewport(), &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(tree_->viewport(), &move);
  EXPECT_FALSE(move.isAccepted());
  // Drop expects its events to be accepted even here. The refusal shows in the beep and in the
  // file list, which stays empty.
  Drop(files, at);
  SetBeepHook(nullptr);
  EXPECT_EQ(entry->files[0].path[0], '\0');
  EXPECT_EQ(Cell(0, 4), "0");
  EXPECT_EQ(beeps, 1);
}

// Takes one entry through two calls. The first fails with a dial result and returns the entry to
// 'W' with one try; the second is closed by the user, which makes two tries. That reaches
// maxRedial, 2, and the entry ends as 'U'. The port must be free again after each call.
TEST_F(SessionWindowsTest, SchedulerRunsSessionsThroughSessionWindows) {
  AddComPort("VMODEM");
  gConfig.comPorts[0].settings.baudRate = 38400;
  gConfig.comPorts[0].settings.dataBits = 8;
  ASSERT_EQ(OpenPorts(), 0);
  ASSERT_EQ(gConfig.comPorts[0].state, PORT_FREE);
  AddModemProfile({"VMODEM"}, {1, 8}, /*dialInterval=*/0, /*maxRedial=*/2);
  SessionEntry* e = Queue({2, 240, 12, 0});  // modem type 8

  gDialHolds = false;
  // 102 is 0x66, the upper half of 00660065 in the log line looked for below.
  gDialResult = 102;
  ASSERT_TRUE(RunUntil([&] { return e->tries == 1 && e->status == 'W'; }, 8000)) << e->status;
  EXPECT_EQ(gConfig.comPorts[0].state, PORT_FREE);
  EXPECT_NE(std::find_if(log_.lines.begin(), log_.lines.end(),
                         [](const std::string& l) { return l.find("Dial failed: timeout (rc=00660065 00000000)") != std::string::npos; }),
            log_.lines.end());

  // The user closes the second call's Session window while it dials.
  gDialHolds = true;
  ASSERT_TRUE(RunUntil([&] { return e->status == 'A'; }, 8000));
  // The entry may turn active before its window exists, so the handle is waited for separately. It
  // is kept in a local variable because it is needed after the session has ended.
  ASSERT_TRUE(RunUntil([&] { return e->sessionWindow != nullptr; }));
  HWND session = e->sessionWindow;
  EXPECT_EQ(gConfig.comPorts[0].state, PORT_IN_USE);
  HWND sessionClient = WinWindowFromID(session, FID_CLIENT);
  char field[64];
  WinQueryDlgItemText(sessionClient, kFieldAddress, sizeof field, field);
  EXPECT_STREQ(field, "2:240/12.0");
  WinQueryDlgItemText(sessionClient, kFieldSysop, sizeof field, field);
  EXPECT_STREQ(field, "GERRIT KUEHN");
  // The fields and the phase window lie inside the Session client, the
  // phase window below the fields.
  auto* area = qobject_cast<QMdiArea*>(WinQueryWidget(sessionClient));
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->subWindowList().size(), 1);
  QRect phase = area->subWindowList()[0]->geometry();
  for (USHORT id : {kFieldAddress, kFieldPhone, kFieldSysop, kFieldSystem, kFieldCity}) {
    QRect f = WinQueryWidget(WinWindowFromID(sessionClient, id))->geometry();
    EXPECT_TRUE(area->viewport()->rect().contains(f)) << id;
    EXPECT_LT(f.bottom(), phase.top()) << id;
  }
  QCoreApplication::processEvents();
  Save(WinQueryWidget(session), "session.png");
  WinSendMsg(session, WM_SYSCOMMAND, MPFROM2SHORT(SC_CLOSE, 0), nullptr);
  ASSERT_TRUE(RunUntil([&] { return e->status == 'U'; }));
  EXPECT_FALSE(WinIsWindow(0, session));
  EXPECT_EQ(e->tries, 2);
  EXPECT_EQ(gConfig.comPorts[0].state, PORT_FREE);
  // 47 is the length of the expected text, so only the end of the last line is compared. Change
  // the number together with the text.
  EXPECT_EQ(log_.lines.back().substr(log_.lines.back().size() - 47), "Session aborted: by user (rc=006A0068 00000000)");
}

// The Session window holds each of its own phase windows whole, below its
// fields: the Zmodem window's file name, CPS and progress are not clipped.
TEST_F(SessionWindowsTest, SessionWindowHoldsEachPhaseWindowWhole) {
  SetPhaseStarter(nullptr);
  HWND session = CreateWindowFromTemplate(IDD_SESSION, mainClient_, kSessionClass);
  ASSERT_NE(session, nullptr);
  HWND sessionClient = WinWindowFromID(session, FID_CLIENT);
  auto* area = qobject_cast<QMdiArea*>(WinQueryWidget(sessionClient));
  ASSERT_NE(area, nullptr);
  QWidget* viewport = area->viewport();
  int fieldsBottom = 0;
  for (USHORT id : {kFieldAddress, kFieldPhone, kFieldSysop, kFieldSystem, kFieldCity}) {
    QRect f = WinQueryWidget(WinWindowFromID(sessionClient, id))->geometry();
    EXPECT_TRUE(viewport->rect().contains(f)) << id;
    // The lowest edge of all fields; each phase window must start below it.
    fieldsBottom = std::max(fieldsBottom, f.bottom());
  }
  for (PhaseKind kind : {PhaseKind::kDial, PhaseKind::kHandshake, PhaseKind::kZmodem}) {
    // Builds the program's own phase window directly, without a call or a port. It is destroyed at
    // the end of each round, so the area holds exactly one subwindow when the next kind is
    // measured.
    HWND frame = BuildPhaseWindow(kind, sessionClient);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(area->subWindowList().size(), 1);
    QRect phase = area->subWindowList()[0]->geometry();
    EXPECT_TRUE(viewport->rect().contains(phase)) << static_cast<int>(kind);
    EXPECT_GT(phase.top(), fieldsBottom) << static_cast<int>(kind);
    HWND phaseClient = WinWindowFromID(frame, FID_CLIENT);
    for (USHORT id : {orba::kFieldName, orba::kFieldCps, orba::kFieldTime}) {
      HWND field = WinWindowFromID(phaseClient, id);
      if (field == nullptr) continue;  // the Dial and Handshake windows have one status field
      QWidget* w = WinQueryWidget(field);
      // A field's geometry is relative to its own parent, so it is mapped to the viewport of the
      // Session window before the two are compared.
      QRect shown(w->mapTo(viewport, QPoint(0, 0)), w->size());
      EXPECT_TRUE(viewport->rect().contains(shown)) << id;
    }
    if (kind == PhaseKind::kZmodem) {
      QWidget* client = WinQueryWidget(phaseClient);
      QRect shown(client->mapTo(viewport, QPoint(0, 0)), client->size());
      EXPECT_TRUE(viewport->rect().contains(shown)) << "the progress bar lies in the Zmodem client";
      WinShowWindow(frame, true);
      QCoreApplication::processEvents();
      Save(WinQueryWidget(session), "session_zmodem.png");
    }
    WinDestroyWindow(frame);
  }
  WinDestroyWindow(session);
}

// Two files differ only in the last argument of AddFileToEntry: the packet added with 5 is deleted
// when the main window goes, the user's file added with 0 stays on disk.
TEST_F(SessionWindowsTest, ProgramEndDiscardsWhatTheSystemBuilt) {
  SessionEntry* e = Queue({2, 240, 12, 0});
  std::string packet = folder_.MakeFile("12345678.PKT", "p");
  std::string user = folder_.MakeFile("USER.ZIP", "u");
  ASSERT_GE(AddFileToEntry(e, packet.c_str(), 5), 0);
  ASSERT_GE(AddFileToEntry(e, user.c_str(), 0), 0);
  WinDestroyWindow(main_);
  // Keeps TearDown from destroying the window a second time. The entry is not used from here on
  // either.
  main_ = nullptr;
  EXPECT_FALSE(std::filesystem::exists(packet));
  EXPECT_TRUE(std::filesystem::exists(user));
}

TEST_F(SessionWindowsTest, SelectNodeSearchesListsAndChooses) {
  gConfig.mail.initialHold = 1;
  QueueRequest request{};
  bool checkedHold = false;
  QString countText;
  SetModalDialogHook([&](HWND dlg) {
    // Read before anything else touches the dialog, so it shows the state that initialHold gave
    // it.
    checkedHold = LONGFROMMR(WinSendDlgItemMsg(dlg, kSelectNodeHold, BM_QUERYCHECK, nullptr, nullptr)) != 0;
    auto* list = qobject_cast<QTreeWidget*>(WinQueryWidget(WinWindowFromID(dlg, kSelectNodeList)));
    auto* count = qobject_cast<QLabel*>(WinQueryWidget(WinWindowFromID(dlg, kSelectNodeCount)));
    // A search that finds nothing leaves the dialog open.
    WinSetDlgItemText(dlg, kSelectNodeSearch, "Nobody Here");
    WinSendMsg(dlg, WM_COMMAND, MPFROM2SHORT(DID_OK, CMDSRC_PUSHBUTTON), nullptr);
    ASSERT_TRUE(RunUntil([&] { return count->text() == "0 entries"; }));
    WinSetDlgItemText(dlg, kSelectNodeSearch, "2:240/*");
    WinSendMsg(dlg, WM_COMMAND, MPFROM2SHORT(DID_OK, CMDSRC_PUSHBUTTON), nullptr);
    // More than one hit is needed here, because a single one would be chosen at once and end the
    // dialog.
    ASSERT_TRUE(RunUntil([&] { return list->topLevelItemCount() > 1; }));
    countText = count->text();
    QStringList titles;
    for (int i = 0; i < list->columnCount(); ++i) titles << list->headerItem()->text(i);
    EXPECT_EQ(titles, (QStringList{"Name", "Node", "CM", "Modem", "Board", "Phone"}));
    EXPECT_EQ(list->topLevelItem(0)->text(1), "2:240/0.0");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "GERRIT KUEHN");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "CM");
    EXPECT_EQ(list->topLevelItem(1)->text(3), "8");
    QWidget* dialog = WinQueryWidget(dlg);
    QCoreApplication::processEvents();
    QString path = QString(ORBA_BUILD_DIR) + "/select_node.png";
    EXPECT_TRUE(dialog->grab().save(path));
    // Hold was checked at the start; checking Expedite replaces it, and the request comes back
    // with 'E'.
    WinSendDlgItemMsg(dlg, kSelectNodeExpedite, BM_SETCHECK, MPFROMLONG(1), nullptr);
    // Activating a row chooses it and ends the dialog. Row 1 is 2:240/12.0, since row 0 holds
    // 2:240/0.0.
    emit list->itemActivated(list->topLevelItem(1), 0);
  });
  ASSERT_TRUE(RunSelectNode(client_, &request));
  EXPECT_TRUE(checkedHold) << "initialHold checks Hold";
  EXPECT_TRUE(countText.endsWith(" entries") && countText != "0 entries") << countText.toStdString();
  EXPECT_EQ(FormatAddressWithPoint(request.address), "2:240/12.0");
  EXPECT_EQ(request.status, 'E');

  // Cancel ends with nothing chosen.
  SetModalDialogHook([](HWND dlg) { WinSendMsg(dlg, WM_COMMAND, MPFROM2SHORT(DID_CANCEL, CMDSRC_PUSHBUTTON), nullptr); });
  EXPECT_FALSE(RunSelectNode(client_, &request));
}

// What the user gave the dialog's controls comes back the next time it
// opens: restored when it starts, saved when it ends.
TEST_F(SessionWindowsTest, SelectNodeKeepsItsColoursFromOneRunToTheNext) {
  QueueRequest request{};
  const std::vector<uint8_t> teal = orba::ColourValue(0x335577);
  // The dialog is left by Cancel in both runs, so the colour must be saved and restored whether or
  // not a node is chosen. The saved value is found under the list's id followed by the dialog's
  // id.
  SetModalDialogHook([&](HWND dlg) {
    WinSetPresParam(WinWindowFromID(dlg, kSelectNodeList), PP_BACKGROUNDCOLOR, 4, teal.data());
    WinSendMsg(dlg, WM_COMMAND, MPFROM2SHORT(DID_CANCEL, CMDSRC_PUSHBUTTON), nullptr);
  });
  EXPECT_FALSE(RunSelectNode(client_, &request));
  EXPECT_EQ(orba::FindPresParams(gConfig.presParams, {kSelectNodeList, IDD_SELECT_NODE, 0}),
            orba::PresParams({{PP_BACKGROUNDCOLOR, teal}}));
  // A default QColor is invalid and equals no real colour, so the last check also fails if the
  // second hook never runs.
  QColor shown;
  SetModalDialogHook([&](HWND dlg) {
    shown = WinQueryWidget(WinWindowFromID(dlg, kSelectNodeList))->palette().color(QPalette::Base);
    WinSendMsg(dlg, WM_COMMAND, MPFROM2SHORT(DID_CANCEL, CMDSRC_PUSHBUTTON), nullptr);
  });
  EXPECT_FALSE(RunSelectNode(client_, &request));
  EXPECT_EQ(shown, QColor(0x335577));
}

// Cancel follows OK with no events processed in between, so the dialog ends before the search can
// deliver its result through the event loop.
TEST_F(SessionWindowsTest, SelectNodeEndedDuringASearchIgnoresItsResult) {
  QueueRequest request{};
  SetModalDialogHook([](HWND dlg) {
    WinSetDlgItemText(dlg, kSelectNodeSearch, "2:*");
    WinSendMsg(dlg, WM_COMMAND, MPFROM2SHORT(DID_OK, CMDSRC_PUSHBUTTON), nullptr);
    WinSendMsg(dlg, WM_COMMAND, MPFROM2SHORT(DID_CANCEL, CMDSRC_PUSHBUTTON), nullptr);
  });
  EXPECT_FALSE(RunSelectNode(client_, &request));
  QCoreApplication::processEvents();  // a late report finds no dialog
}

// Text beyond 99 characters is cut off, not refused: 120 go in and 99 come back. Cancel gives no
// value at all, which callers can tell from an empty text.
TEST_F(SessionWindowsTest, EnterFilenamesKeepsNinetyNineCharacters) {
  SetModalDialogHook([](HWND dlg) {
    auto* field = qobject_cast<QPlainTextEdit*>(WinQueryWidget(WinWindowFromID(dlg, kEnterFilenamesField)));
    field->setPlainText(QString(120, 'A'));
    WinSendMsg(dlg, WM_COMMAND, MPFROM2SHORT(DID_OK, CMDSRC_PUSHBUTTON), nullptr);
  });
  std::optional<std::string> text = RunEnterFilenames(client_);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, std::string(99, 'A'));
  SetModalDialogHook([](HWND dlg) { WinSendMsg(dlg, WM_COMMAND, MPFROM2SHORT(DID_CANCEL, CMDSRC_PUSHBUTTON), nullptr); });
  EXPECT_FALSE(RunEnterFilenames(client_).has_value());
}

}  // namespace
