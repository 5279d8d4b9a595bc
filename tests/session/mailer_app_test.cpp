// The main window's mailer commands in the running application: the menu
// items reach the Select Node, file and Enter Filenames dialogs (answered
// by the test) and the Sessionlist window, over the real nodelist.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>

#include "app/orbadlg.h"
#include "platform/file_dialog.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/qt_window.h"
#include "session/session_ids.h"
#include "session/sessionlist_window.h"
#include "support/app_run.h"

using namespace orba::test;

namespace {

const std::string kNodelist = ORBA_TEST_DATA "/v7/2024/";

class MailerApp : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    WriteTestProfile(40, 30, 800, 500);
    app_.Start();
    orba::CopyText(gConfig.paths.nodelistPath, kNodelist);
    orba::CopyText(gConfig.paths.tempPath, dir_.Path() + "/");
    list_ = SessionlistOf(WinWindowFromID(gApp.sessionlistFrame, FID_CLIENT));
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    SetModalDialogHook(nullptr);
    SetFileDialogHook(nullptr);
    if (list_) app_.Close();
  }
  void Command(USHORT id) { WinQueryMenuAction(WinWindowFromID(gApp.mainFrame, FID_MENU), id)->trigger(); }
  // Answers Select Node with the node at `address` (a search with one
  // result chooses it) and then every further dialog with `next`.
  void ChooseNode(const char* address, std::function<void(HWND)> next = nullptr) {
    SetModalDialogHook([address, next, first = true](HWND dlg) mutable {
      if (first) {
        first = false;
        WinSetDlgItemText(dlg, kSelectNodeSearch, address);
        WinSendMsg(dlg, WM_COMMAND, MPFROM2SHORT(DID_OK, CMDSRC_PUSHBUTTON), nullptr);
      } else if (next) {
        next(dlg);
      }
    });
  }
  SessionEntry* Top() const { return list_->Entries().empty() ? nullptr : list_->Entries().front().get(); }

  TempDir dir_{EnterDir::kYes};
  AppRun app_;
  SessionList* list_ = nullptr;
};

TEST_F(MailerApp, PollBossQueuesTheBossOfThePoint) {
  gConfig.mySystem.mainAddress = {2, 240, 12, 7};
  Command(IDM_POLL_BOSS);
  ASSERT_NE(Top(), nullptr);
  EXPECT_STREQ(Top()->nodeText, "2:240/12.0");
  EXPECT_STREQ(Top()->node.sysopName, "GERRIT KUEHN");
  EXPECT_EQ(Top()->status, 'W');
}

TEST_F(MailerApp, PollEmptyQueuesTheChosenNodeAndCancelQueuesNothing) {
  SetModalDialogHook([](HWND dlg) { WinSendMsg(dlg, WM_COMMAND, MPFROM2SHORT(DID_CANCEL, CMDSRC_PUSHBUTTON), nullptr); });
  Command(IDM_POLL);
  EXPECT_EQ(Top(), nullptr);
  ChooseNode("2:240/77");
  Command(IDM_POLL);
  ASSERT_NE(Top(), nullptr);
  EXPECT_STREQ(Top()->nodeText, "2:240/77.0");
}

TEST_F(MailerApp, TransmitQueuesEveryChosenFile) {
  std::string a = dir_.File("A.ZIP"), b = dir_.File("B.ZIP");
  std::ofstream(a) << "aaaa";
  std::ofstream(b) << "bb";
  ChooseNode("2:240/502");
  SetFileDialogHook([](HWND, std::vector<std::string>*) { return BOOL{0}; });
  Command(IDM_TRANSMIT);
  EXPECT_EQ(Top(), nullptr) << "a cancelled file dialog queues nothing";

  ChooseNode("2:240/502");
  SetFileDialogHook([&](HWND, std::vector<std::string>* files) {
    *files = {a, b};
    return BOOL{1};
  });
  Command(IDM_TRANSMIT);
  ASSERT_NE(Top(), nullptr);
  EXPECT_STREQ(Top()->files[0].path, a.c_str());
  EXPECT_STREQ(Top()->files[1].path, b.c_str());
  EXPECT_STREQ(Top()->bytesText, "6");
}

TEST_F(MailerApp, RequestAppendsTheTypedNamesToTheRequestFile) {
  for (const char* typed : {"FILES", "NODELIST.Z*"}) {
    ChooseNode("2:240/12", [typed](HWND dlg) {
      auto* field = qobject_cast<QPlainTextEdit*>(WinQueryWidget(WinWindowFromID(dlg, kEnterFilenamesField)));
      field->setPlainText(typed);
      WinSendMsg(dlg, WM_COMMAND, MPFROM2SHORT(DID_OK, CMDSRC_PUSHBUTTON), nullptr);
    });
    Command(IDM_REQUEST);
  }
  ASSERT_NE(Top(), nullptr);
  EXPECT_EQ(list_->Entries().size(), 1u);
  std::string request = dir_.File("00F0000C.REQ");
  EXPECT_EQ(ReadFile(request), "FILES\r\nNODELIST.Z*\r\n");
  EXPECT_STREQ(Top()->files[0].path, request.c_str());
  EXPECT_EQ(Top()->files[0].flags, 5);
}

// A logout (SIGTERM closes the main window) while dialogs wait for the
// user: every one is cancelled, however they are stacked, and the program
// ends.  A watchdog cancels what is left after 10 s, so a fault fails the
// test instead of hanging it.
class EndingApp : public MailerApp {
 protected:
  void SetUp() override {
    MailerApp::SetUp();
    watchdog_.setSingleShot(true);
    QObject::connect(&watchdog_, &QTimer::timeout, [this] {
      hung_ = true;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
    });
    watchdog_.start(10000);
  }
  // The logout, `ms` from now.
  static void LogOutIn(int ms) {
    QTimer::singleShot(ms, [] { WinPostMsg(gApp.mainFrame, WM_SYSCOMMAND, MPFROM2SHORT(SC_CLOSE, 0), nullptr); });
  }
  // The loop sees the quit, and the program ends.
  void End() {
    RunApplication();
    EndApplication();
    list_ = nullptr;
    EXPECT_FALSE(hung_) << "a dialog kept the program from ending";
  }

  QTimer watchdog_;
  bool hung_ = false;
};

TEST_F(EndingApp, TheOpenFileDialogOfTransmitIsCancelled) {
  ChooseNode("2:240/502");
  LogOutIn(300);
  Command(IDM_TRANSMIT);  // the file dialog runs until the logout
  EXPECT_EQ(Top(), nullptr) << "nothing is queued";
  End();
}

TEST_F(EndingApp, AnOlderBoxUnderANewerOneIsClosedToo) {
  std::vector<ULONG> answers;
  QTimer::singleShot(100, [&] {
    QTimer::singleShot(200, [&] {
      LogOutIn(200);
      answers.push_back(WinMessageBox(HWND_DESKTOP, gApp.mainClient, "newer", "Box", 0, MB_OKCANCEL));
    });
    answers.push_back(WinMessageBox(HWND_DESKTOP, gApp.mainClient, "older", "Box", 0, MB_YESNO));
  });
  End();
  EXPECT_EQ(answers, (std::vector<ULONG>{MBID_OK, MBID_YES})) << "each took its default button";
}

}  // namespace
