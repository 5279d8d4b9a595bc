// The Logfile window: AppendToField's trimming, lines of several threads in
// the file whole and in order, and closing the Logfile frame ending the
// application.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/append_field.h"
#include "platform/log.h"
#include "platform/qt_window.h"
#include "platform/worker.h"
#include "support/app_run.h"

using namespace orba::test;

TEST(AppendToField, AddsLinesScrollsToTheEndAndTrimsAtTheLineOfCharacter5000) {
  EnsureApp();
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, nullptr, nullptr, "f", 0, 0, 1, nullptr);
  HWND mle = WinCreateWindow(frame, WC_MLE, "", WS_VISIBLE, 0, 0, 200, 100, frame, HWND_TOP, 801, nullptr, nullptr);
  auto* edit = qobject_cast<QPlainTextEdit*>(WinQueryWidget(mle));
  EXPECT_EQ(AppendToField(mle, "first"), 6);
  EXPECT_EQ(AppendToField(mle, ""), 7);  // an empty line
  EXPECT_EQ(edit->toPlainText(), "first\n\n");
  EXPECT_EQ(edit->textCursor().position(), 7);
  // Texts are cut at 499 characters.
  std::string longText(600, 'x');
  EXPECT_EQ(AppendToField(mle, longText.c_str()), 7 + 500);

  // Lines of 99 characters plus the line feed: line k starts at 100 * k.
  edit->clear();
  std::string line(99, 'a');
  for (int k = 0; k < 100; ++k) {
    line[0] = static_cast<char>('0' + k % 10);
    AppendToField(mle, line.c_str());
  }
  ASSERT_EQ(edit->toPlainText().size(), 10000);  // not beyond 10000 yet
  line[0] = 'L';
  // Character 5000 begins line 50: everything before it goes.
  EXPECT_EQ(AppendToField(mle, line.c_str()), 5000);
  QString text = edit->toPlainText();
  EXPECT_EQ(text.size(), 5100);
  EXPECT_EQ(text[0], QChar('0'));  // line 50 starts with '0'
  EXPECT_TRUE(text.endsWith(QString::fromStdString(line) + "\n"));
  EXPECT_EQ(edit->textCursor().position(), 5100);
  EXPECT_EQ(AppendToField(nullptr, "x"), -1);
  WinDestroyWindow(frame);
}

TEST(LogfileWindow, LinesFromSeveralThreadsReachTheFileWholeAndInOrder) {
  TempDir dir(EnterDir::kYes);
  WriteTestProfile(20, 20, 700, 500);
  AppRun app;
  app.Start();
  constexpr int kThreads = 4, kLines = 200;
  std::atomic<int> finished{0};
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t)
      workers.push_back(orba::StartWorker([t, &finished](std::stop_token) {
        for (int i = 0; i < kLines; ++i) WriteLog("worker %d line %d %s", t, i, std::string(60, 'a' + t).c_str());
        ++finished;
      }));
    // Each WriteLog waits for the main thread: run it until all are done.
    ASSERT_TRUE(RunUntil([&] { return finished == kThreads; }, 30000));
  }
  app.Close();
  std::vector<std::string> lines = CrLfLines(ReadFile("ORBA.LOG"));
  std::vector<int> next(kThreads, 0);
  int workerLines = 0;
  for (const std::string& l : lines) {
    int t = -1, i = -1;
    char rest[128] = {};
    if (sscanf(LogMessage(l).c_str(), "worker %d line %d %127s", &t, &i, rest) != 3) continue;
    ++workerLines;
    ASSERT_TRUE(t >= 0 && t < kThreads) << l;
    EXPECT_EQ(i, next[t]) << l;
    EXPECT_EQ(std::string(rest), std::string(60, 'a' + t)) << l;  // whole, not torn
    next[t] = i + 1;
  }
  EXPECT_EQ(workerLines, kThreads * kLines);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(LogMessage(lines[lines.size() - 2]), "Exit");
  EXPECT_EQ(lines.back(), "");
}

TEST(LogfileWindow, ClosingTheLogfileFrameEndsTheApplicationAndSavesTheProfile) {
  TempDir dir(EnterDir::kYes);
  WriteTestProfile(20, 20, 700, 500);
  AppRun app;
  app.Start();
  WinSetWindowPos(gApp.mainFrame, nullptr, 30, 40, 640, 480, SWP_MOVE | SWP_SIZE);
  // The system menu's Close of the Logfile frame.
  WinQueryWidget(gApp.logfileFrame)->close();
  QObject guard;
  QTimer::singleShot(5000, &guard, [] { WinPostMsg(nullptr, WM_QUIT, MPFROMLONG(9), nullptr); });
  EXPECT_EQ(RunApplication(), 0);  // ended by the close, not by the guard
  EndApplication();
  std::vector<std::string> lines = CrLfLines(ReadFile("ORBA.LOG"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(LogMessage(lines[lines.size() - 2]), "Exit");
  ASSERT_TRUE(ReadProfile("ORBA.INI"));
  EXPECT_EQ(gConfig.mainWinSwp.x, 30);
  EXPECT_EQ(gConfig.mainWinSwp.y, 40);
  EXPECT_EQ(gConfig.mainWinSwp.cx, 640);
  EXPECT_EQ(gConfig.mainWinSwp.cy, 480);
}
