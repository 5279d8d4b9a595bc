// Windows from templates (dialog units, bottom-left origin, control
// mapping), item texts and numbers, dialogs, message boxes, menus.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <cerrno>
#include <thread>

#include "platform/dialog.h"
#include "platform/log.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/qt_window.h"
#include "platform/worker.h"
#include "support/qt_test_app.h"

namespace {

// Creates windows, dialogs, boxes and menus through the Presentation Manager style calls and
// checks them twice: by those same calls and on the Qt widgets behind them. OwnerProc serves both
// the main and the inner window class and notes notifications and commands in two global lists,
// which SetUp empties before each test. Modal dialogs and message boxes block their caller, so a
// test installs a hook that answers them before it makes the call. TearDown takes the hooks away
// again and destroys the main window.
std::vector<std::pair<USHORT, USHORT>> controls;  // (id, code) of WM_CONTROL
std::vector<USHORT> commands;

// Notes the message and still passes it on, so the default handling runs as it would without the
// recording. For WM_CONTROL the first half of mp1 is the id of the item and the second half its
// notification code.
MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CONTROL) controls.emplace_back(SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
  if (msg == WM_COMMAND) commands.push_back(SHORT1FROMMP(mp1));
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

constexpr ULONG kTemplate = 9100;

class Templates : public ::testing::Test {
 protected:
  // EnsureApp comes first because Qt allows no widget before the application object exists.
  void SetUp() override {
    EnsureApp();
    controls.clear();
    commands.clear();
    // CS_MDICLIENT makes this client a QMdiArea, the place where the inner frames from the
    // template live.
    WinRegisterClass(0, "TestMain", OwnerProc, CS_MDICLIENT, 4);
    WinRegisterClass(0, "TestInner", OwnerProc, 0, 4);
    main = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, nullptr, "TestMain", "main", 0, 0, 100, &mainClient);
    WinSetWindowPos(main, nullptr, 0, 0, 800, 600, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    // The first row is the frame, placed within its parent; the others are items placed within the
    // client. Numbers are x, y, width and height in dialog units, and the last value depends on
    // the class: creation flags for the frame, the text limit for the entry field. WS_GROUP on
    // 9104 and 9106 starts two radio groups, so 9105 belongs with 9104.
    RegisterDialogTemplate(kTemplate, {{
        {WC_FRAME, "Inner", 9100, 10, 20, 200, 100, WS_VISIBLE, FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER},
        {WC_ENTRYFIELD, "abc", 9101, 4, 0, 80, 12, WS_VISIBLE, 5},
        {WC_MLE, "", 9102, 4, 20, 190, 70, WS_VISIBLE | MLS_READONLY | MLS_VSCROLL},
        {WC_BUTTON, "~OK", DID_OK, 100, 0, 40, 12, WS_VISIBLE | BS_PUSHBUTTON | BS_DEFAULT},
        {WC_BUTTON, "~Hold", 9104, 150, 0, 20, 10, WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP},
        {WC_BUTTON, "~Wait", 9105, 170, 0, 20, 10, WS_VISIBLE | BS_AUTORADIOBUTTON},
        {WC_BUTTON, "~Other", 9106, 150, 10, 20, 10, WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP},
        {WC_COMBOBOX, "", 9107, 4, 90, 60, 40, WS_VISIBLE, 14},
        {WC_CONTAINER, "", 9108, 70, 90, 60, 10, WS_VISIBLE | CCS_READONLY},
    }});
  }
  // The hooks can hold references to locals of the test body, which are gone by now, so none may
  // stay installed for the next test.
  void TearDown() override {
    SetMessageBoxHook(nullptr);
    SetModalDialogHook(nullptr);
    WinDestroyWindow(main);
  }
  HWND main = nullptr;
  HWND mainClient = nullptr;
};

TEST_F(Templates, FrameAndItemsInDialogUnitsWithBottomLeftOrigin) {
  HWND frame = CreateWindowFromTemplate(kTemplate, mainClient, "TestInner");
  ASSERT_NE(frame, nullptr);
  // Items are children of the client, not of the frame, so an id such as 9101 is looked up from
  // here.
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  EXPECT_STREQ(WinQueryClassName(client), "TestInner");
  EXPECT_EQ(WinQueryWindowUShortId(frame), 9100);
  RunFor(20);
  // The client has the template's size; the frame sits at the template's
  // place in the main client, counted from its bottom left corner.
  QWidget* clientWidget = WinQueryWidget(client);
  EXPECT_EQ(clientWidget->width(), DialogUnitsToPixelsX(200));
  EXPECT_EQ(clientWidget->height(), DialogUnitsToPixelsY(100));
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
  EXPECT_EQ(swp.x, DialogUnitsToPixelsX(10));
  EXPECT_EQ(swp.y, DialogUnitsToPixelsY(20));
  auto* mdi = qobject_cast<QMdiArea*>(WinQueryWidget(mainClient));
  ASSERT_NE(mdi, nullptr);
  QRect g = WinQueryWidget(frame)->geometry();
  // Qt counts from the top and QRect::bottom() is the last row inside, so bottom() + 1 is the
  // lower edge. It has to lie 20 dialog units above the lower edge of the viewport, which is the
  // template's y seen from the other side.
  EXPECT_EQ(g.bottom() + 1, mdi->viewport()->height() - DialogUnitsToPixelsY(20));
  // An item at y = 0 touches the client's bottom edge.
  QWidget* entry = WinQueryWidget(WinWindowFromID(client, 9101));
  EXPECT_EQ(entry->geometry().bottom() + 1, clientWidget->height());
  EXPECT_EQ(entry->x(), DialogUnitsToPixelsX(4));

  // The controls stand in as their Qt counterparts.
  ASSERT_NE(qobject_cast<QLineEdit*>(entry), nullptr);
  // The 5 at the end of the template row has become the length limit.
  EXPECT_EQ(qobject_cast<QLineEdit*>(entry)->maxLength(), 5);
  auto* mle = qobject_cast<QPlainTextEdit*>(WinQueryWidget(WinWindowFromID(client, 9102)));
  ASSERT_NE(mle, nullptr);
  EXPECT_TRUE(mle->isReadOnly());
  auto* combo = qobject_cast<QComboBox*>(WinQueryWidget(WinWindowFromID(client, 9107)));
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->isEditable());
  EXPECT_NE(qobject_cast<QTreeWidget*>(WinQueryWidget(WinWindowFromID(client, 9108))), nullptr);
  auto* ok = qobject_cast<QPushButton*>(WinQueryWidget(WinWindowFromID(client, DID_OK)));
  ASSERT_NE(ok, nullptr);
  // The mnemonic mark "~" of the template is turned into Qt's "&".
  EXPECT_EQ(ok->text(), "&OK");
}

TEST_F(Templates, ItemTextsNumbersAndNotifications) {
  HWND frame = CreateWindowFromTemplate(kTemplate, mainClient, "TestInner");
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  char buf[16];
  // The result is the number of characters without the closing zero.
  EXPECT_EQ(WinQueryDlgItemText(client, 9101, sizeof buf, buf), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(WinQueryDlgItemText(client, DID_OK, sizeof buf, buf), 3u);
  // Reading turns the mark back: the button holds "&OK", the caller gets "~OK".
  EXPECT_STREQ(buf, "~OK");
  // A buffer of 3 has room for two characters and the closing zero.
  EXPECT_EQ(WinQueryDlgItemText(client, 9101, 3, buf), 2u);  // cut to the buffer
  EXPECT_STREQ(buf, "ab");
  // The entry field keeps its limit of 5 characters.
  WinSetDlgItemText(client, 9101, "1234567");
  WinQueryDlgItemText(client, 9101, sizeof buf, buf);
  EXPECT_STREQ(buf, "12345");
  EXPECT_FALSE(controls.empty());
  // A text set by the program notifies the owner too, not just one typed by the user.
  EXPECT_EQ(controls.back(), std::make_pair(USHORT{9101}, EN_CHANGE));

  struct Case {
    const char* text;
    BOOL isSigned;
    BOOL ok;
    SHORT value;
  };
  // Without a sign the range goes up to 65535, whose bits read back in a SHORT as -1, and "-42" is
  // refused. With a sign 32768 is one above the largest value. Blanks around the number are
  // skipped, but an empty text is no number.
  const Case cases[] = {
      {"42", 0, 1, 42},     {"-42", 1, 1, -42},   {"-42", 0, 0, 0},  {"65535", 0, 1, -1},
      {"32768", 1, 0, 0},   {"x1", 0, 0, 0},      {"", 0, 0, 0},     {" 7 ", 0, 1, 7},
  };
  for (const Case& c : cases) {
    WinSetDlgItemText(client, 9107, c.text);
    SHORT v = 0;
    EXPECT_EQ(WinQueryDlgItemShort(client, 9107, &v, c.isSigned), c.ok) << c.text;
    // After a refusal the number has no meaning for the caller, so it is compared on success only.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // The cast turns -5 into 65531; the last argument 1 has it read as signed again, which gives
  // "-5".
  WinSetDlgItemShort(client, 9107, static_cast<USHORT>(-5), 1);
  WinQueryDlgItemText(client, 9107, sizeof buf, buf);
  EXPECT_STREQ(buf, "-5");

  // Radio buttons split into groups at WS_GROUP.
  auto radio = [&](USHORT id) { return qobject_cast<QRadioButton*>(WinQueryWidget(WinWindowFromID(client, id))); };
  // The order matters: 9105 comes last and must clear 9104 in its own group, while 9106 in the
  // second group stays checked.
  radio(9104)->click();
  radio(9106)->click();
  radio(9105)->click();
  EXPECT_FALSE(radio(9104)->isChecked());
  EXPECT_TRUE(radio(9106)->isChecked());
  EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(client, 9105, BM_QUERYCHECK, nullptr, nullptr)), 1);
  EXPECT_EQ(controls.back(), std::make_pair(USHORT{9105}, BN_CLICKED));
  // A push button is a command to its owner.
  qobject_cast<QPushButton*>(WinQueryWidget(WinWindowFromID(client, DID_OK)))->click();
  // Exactly one command: the three radio clicks before it were notifications and left this list
  // empty.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], DID_OK);

  // List messages on the combination box's list.
  WinSendDlgItemMsg(client, 9107, LM_INSERTITEM, MPFROMLONG(LIT_SORTASCENDING), MPFROMP("b"));
  WinSendDlgItemMsg(client, 9107, LM_INSERTITEM, MPFROMLONG(LIT_SORTASCENDING), MPFROMP("a"));
  // LIT_END ignores the sorting. "b" and "a" were sorted to "a", "b", and "0" goes behind them at
  // index 2, though it would sort first.
  WinSendDlgItemMsg(client, 9107, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP("0"));
  EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(client, 9107, LM_QUERYITEMCOUNT, nullptr, nullptr)), 3);
  // The first parameter packs the item's index with the buffer size, the second is the buffer to
  // fill.
  WinSendDlgItemMsg(client, 9107, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof buf), buf);
  EXPECT_STREQ(buf, "a");
  WinSendDlgItemMsg(client, 9107, LM_QUERYITEMTEXT, MPFROM2SHORT(2, sizeof buf), buf);
  EXPECT_STREQ(buf, "0");
}

struct DialogData {
  void* initParams = nullptr;
};
DialogData dialogData;

// Takes WM_INITDLG itself, keeping the caller's parameter and setting a text the test can look
// for. The rest goes to WinDefDlgProc, so the endings the test checks are those of the default
// handling.
MRESULT TestDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    dialogData.initParams = mp2;
    WinSetDlgItemText(dlg, 9101, "init");
    return nullptr;
  }
  return WinDefDlgProc(dlg, msg, mp1, mp2);
}

TEST_F(Templates, ModalDialogEndsWithTheCommandOrCancelOnClose) {
  int params = 0;
  std::string typed;
  // Set before WinDlgBox, which returns only when the dialog has ended. The hook runs after
  // WM_INITDLG, since it already reads "init" in the entry field, and its click on OK is what ends
  // the dialog.
  SetModalDialogHook([&](HWND dlg) {
    char buf[16];
    WinQueryDlgItemText(dlg, 9101, sizeof buf, buf);
    typed = buf;
    qobject_cast<QPushButton*>(WinQueryWidget(WinWindowFromID(dlg, DID_OK)))->click();
  });
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, mainClient, TestDlgProc, 0, kTemplate, &params), DID_OK);
  // Compares addresses: the dialog gets the very pointer the caller passed.
  EXPECT_EQ(dialogData.initParams, &params);
  EXPECT_EQ(typed, "init");
  // Escape (or the window manager's close) is DID_CANCEL.
  SetModalDialogHook([](HWND dlg) { WinQueryWidget(dlg)->close(); });
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, mainClient, TestDlgProc, 0, kTemplate, nullptr), DID_CANCEL);
  // No template has the number 4242, so there is no dialog to run and the call returns the error
  // value.
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, mainClient, TestDlgProc, 0, 4242, nullptr), DID_ERROR);
}

TEST_F(Templates, MessageBoxesAnswerThroughTheHookAlsoForWorkers) {
  std::vector<MessageBoxRequest> asked;
  std::vector<std::thread::id> askedOn;
  // Keeps the thread along with the request, to show later on which thread the worker's box was
  // answered.
  SetMessageBoxHook([&](const MessageBoxRequest& r) {
    asked.push_back(r);
    askedOn.push_back(std::this_thread::get_id());
    return MBID_ENTER;
  });
  InstallErrorBoxPresenter(mainClient);
  EXPECT_EQ(ErrorBox(ENOENT, "Cannot open Logfile %s", "/tmp/X.LOG"), static_cast<int>(MBID_ENTER));
  int workerResult = 0;
  // workerResult is written by the worker and read here only after join(), so the two threads
  // don't touch it at the same time.
  std::jthread w = orba::StartWorker([&](std::stop_token) { workerResult = ErrorBox(0, "Helpinit"); });
  // The worker's box is answered on this thread, so events have to run here until it has been
  // asked. Joining at once would have each thread wait for the other.
  ASSERT_TRUE(RunUntil([&] { return asked.size() == 2; }));
  w.join();
  EXPECT_EQ(workerResult, static_cast<int>(MBID_ENTER));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, "Errore fatalo!");
  // The formatted message comes first, then a line with the error number and its classes. ENOENT
  // is 2, hence rc=2; the worker's call with 0 gives zeros throughout.
  EXPECT_EQ(asked[0].text, "Cannot open Logfile /tmp/X.LOG\nrc=2 Class=8 Action=3 Locus=2 ");
  // The mask leaves just the button and icon bits, so other style bits don't matter to the
  // comparison.
  EXPECT_EQ(asked[0].style & (MB_BUTTONS | MB_ICONS), MB_ENTER | MB_ERROR);
  EXPECT_EQ(asked[0].owner, mainClient);
  EXPECT_EQ(asked[1].text, "Helpinit\nrc=0 Class=0 Action=0 Locus=0 ");
  EXPECT_EQ(askedOn[1], std::this_thread::get_id());  // shown by the main thread
  // Done here because TearDown destroys mainClient, the owner of these boxes.
  InstallErrorBoxPresenter(nullptr);
}

TEST_F(Templates, OnceTheProgramEndsBoxesTakeTheirDefaultButtonUnshown) {
  int shown = 0;
  // Declared before the timer on purpose: locals are destroyed in reverse order, so the timer
  // leaves its parent first. The other way round, the parent would delete a timer that lives on
  // the stack.
  QObject guard;  // a box that is shown after all is closed and counted
  QTimer watch(&guard);
  // No message box hook is set in this test, so a box that did appear would block the call until
  // this timer closes it.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ++shown;
      modal->close();
    }
  });
  watch.start(50);
  // The loop takes this message and returns 0; from then on the program counts as ended.
  WinPostMsg(nullptr, WM_QUIT, nullptr, nullptr);
  EXPECT_EQ(WinRunMessageLoop(), 0);
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, mainClient, "Routefile doesn't exist!", "Warning", 0, MB_ENTER | MB_WARNING),
            MBID_ENTER);
  // MB_DEFBUTTON2 makes the second button of Yes and No the default, so the answer is No. The box
  // before it has a single button, which is its default.
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, mainClient, "Sure?", "Query", 0, MB_YESNO | MB_DEFBUTTON2), MBID_NO);
  EXPECT_EQ(shown, 0);
  // The ended state belongs to the process, not to this test, and would otherwise reach the tests
  // that run after it.
  WinInitialize(0);  // a new start shows boxes again
}

TEST_F(Templates, MenuCommandsInitMenuAndItemEditing) {
  // Static because the window procedure below is a lambda without captures, which can use a static
  // but not an ordinary local. As it outlives the test, it is emptied at the start.
  static std::vector<std::pair<ULONG, USHORT>> menuMessages;
  menuMessages.clear();
  WinRegisterClass(0, "MenuOwner", [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
    if (m == WM_COMMAND || m == WM_INITMENU) menuMessages.emplace_back(m, SHORT1FROMMP(a));
    return WinDefWindowProc(h, m, a, b);
  }, 0, 4);
  // An entry holds the command id, the text, the shortcut and the entries below it, so 9204 sits
  // two levels under File.
  RegisterMenuTemplate(9200, {{9201, "~File", nullptr, {{9202, "~Open", "Ctrl+O", {}}, {0, nullptr, nullptr, {}},
                                                       {9203, "~Sub", nullptr, {{9204, "Deep", nullptr, {}}}}}}});
  HWND client = nullptr;
  // FCF_MENU makes the frame load the menu with the resource number given in the call, 9200.
  ULONG flags = FCF_MENU | FCF_TITLEBAR;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "MenuOwner", "menus", 0, 0, 9200, &client);
  HWND bar = WinWindowFromID(frame, FID_MENU);
  ASSERT_NE(bar, nullptr);
  // The message arrives within trigger(), so the list can be checked without running the event
  // loop.
  WinQueryMenuAction(bar, 9202)->trigger();
  WinQueryMenuAction(bar, 9204)->trigger();
  ASSERT_EQ(menuMessages.size(), 2u);
  EXPECT_EQ(menuMessages[0], std::make_pair(WM_COMMAND, USHORT{9202}));
  EXPECT_EQ(menuMessages[1], std::make_pair(WM_COMMAND, USHORT{9204}));
  EXPECT_EQ(WinQueryMenuAction(bar, 9202)->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(WinQueryMenuAction(bar, 9202)->text(), "&Open");

  HWND sub = WinMenuSubmenu(bar, 9203);
  ASSERT_NE(sub, nullptr);
  // Emitted by hand, so the submenu need not open on the screen. The owner gets WM_INITMENU with
  // the id of the submenu, its chance to fill it.
  emit qobject_cast<QMenu*>(WinQueryWidget(sub))->aboutToShow();
  EXPECT_EQ(menuMessages.back(), std::make_pair(WM_INITMENU, USHORT{9203}));
  // The last argument 0 appends the item disabled, as the check of isEnabled() shows.
  EXPECT_TRUE(WinMenuAppendItem(sub, 10000, "COM1", 0));
  char buf[32];
  EXPECT_EQ(WinMenuQueryItemText(sub, 10000, sizeof buf, buf), 4);
  EXPECT_STREQ(buf, "COM1");
  EXPECT_FALSE(WinQueryMenuAction(sub, 10000)->isEnabled());
  EXPECT_TRUE(WinMenuDeleteItem(sub, 10000));
  // The item is already gone, so the second call reports failure.
  EXPECT_FALSE(WinMenuDeleteItem(sub, 10000));

  // A popup menu from a template sends its commands to its owner.
  HWND popup = WinLoadMenu(client, 0, 9200);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(WinPopupMenu(client, client, popup, 10, 10, 0, 0));
  // Emptied after the popup opens, as opening may itself send WM_INITMENU and the count below is
  // for the command alone.
  menuMessages.clear();
  WinQueryMenuAction(popup, 9204)->trigger();
  ASSERT_EQ(menuMessages.size(), 1u);
  EXPECT_EQ(menuMessages[0], std::make_pair(WM_COMMAND, USHORT{9204}));
  EXPECT_EQ(WinLoadMenu(client, 0, 4711), nullptr);
  // This frame was created on the desktop, not inside main, so TearDown does not cover it.
  WinDestroyWindow(frame);
}

}  // namespace
