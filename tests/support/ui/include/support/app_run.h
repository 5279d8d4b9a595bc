// Runs the application inside the test process: a folder with (or without)
// a profile as the current directory, start-up, the loop until a condition,
// and the end.
#pragma once

#include <QApplication>
#include <functional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/startup.h"
#include "config/config_store.h"
#include "config/profile.h"
#include "platform/dialog.h"
#include "platform/fixed_text.h"
#include "platform/msgbox.h"
#include "support/files.h"
#include "support/log_lines.h"
#include "support/qt_test_app.h"
#include "support/temp_dir.h"

// A complete profile with the log in the folder and the main window at
// (x, y, cx, cy).
inline void WriteTestProfile(int x, int y, int cx, int cy) {
  gConfig.Clear();
  orba::CopyText(gConfig.paths.logFile, "ORBA.LOG");
  gConfig.mainWinSwp.x = x;
  gConfig.mainWinSwp.y = y;
  gConfig.mainWinSwp.cx = cx;
  gConfig.mainWinSwp.cy = cy;
  ASSERT_TRUE(WriteProfile("ORBA.INI"));
  gConfig.Clear();
}

class AppRun {
 public:
  AppRun() { EnsureApp(); }
  // Starts with the words of a command line; returns once the inner windows
  // exist (or after 5 s).
  void Start(std::vector<std::string> words = {}) {
    args_ = {"orba"};
    for (auto& w : words) args_.push_back(w);
    argv_.clear();
    for (auto& a : args_) argv_.push_back(a.data());
    StartApplication(static_cast<int>(argv_.size()), argv_.data());
    RunUntil([] { return gApp.sessionlistFrame != nullptr; });
    RunFor(30);
  }
  // Closes the main window as the user does and runs the end.
  void Close() {
    WinPostMsg(gApp.mainFrame, WM_SYSCOMMAND, MPFROM2SHORT(SC_CLOSE, 0), nullptr);
    RunApplication();
    EndApplication();
  }

 private:
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};
