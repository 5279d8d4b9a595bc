// The window layer's event loop: posting from threads, sending from a worker
// and the stop rule, timers, window words and the create/destroy order.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt_window.h"
#include "platform/window.h"
#include "platform/worker.h"
#include "support/qt_test_app.h"

using namespace std::chrono;

namespace {

constexpr ULONG UM_TEST = WM_USER + 100;

// Everything the probe windows see, in order.
struct Seen {
  std::vector<std::pair<int, int>> posts;  // (thread, sequence)
  std::vector<ULONG> timerIds;
  std::vector<std::string> lifecycle;
  std::thread::id deliveredOn;
  int sends = 0;
};
Seen seen;

MRESULT ProbeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE: {
      auto* name = new std::string(WinQueryClassName(hwnd));
      WinSetWindowPtr(hwnd, QWL_USER, name);
      seen.lifecycle.push_back("create " + *name);
      return nullptr;
    }
    case WM_DESTROY: {
      auto* name = static_cast<std::string*>(WinQueryWindowPtr(hwnd, QWL_USER));
      seen.lifecycle.push_back("destroy " + *name);
      delete name;
      return nullptr;
    }
    case UM_TEST:
      seen.posts.emplace_back(static_cast<int>(LONGFROMMP(mp1)), static_cast<int>(LONGFROMMP(mp2)));
      seen.deliveredOn = std::this_thread::get_id();
      return MRFROMLONG(LONGFROMMP(mp1) + LONGFROMMP(mp2));
    case WM_TIMER:
      seen.timerIds.push_back(static_cast<ULONG>(LONGFROMMP(mp1)));
      // Timer 5 stops itself from its own message.
      if (LONGFROMMP(mp1) == 5) WinStopTimer(0, hwnd, 5);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

class WindowLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    seen = Seen{};
    WinRegisterClass(0, "Probe", ProbeProc, 0, 4);
    WinRegisterClass(0, "ProbeChild", ProbeProc, 0, 12);
    frame = WinCreateStdWindow(HWND_DESKTOP, 0, nullptr, "Probe", "probe", 0, 0, 1, &client);
    ASSERT_NE(frame, nullptr);
  }
  void TearDown() override {
    if (WinIsWindow(0, frame)) WinDestroyWindow(frame);
  }
  HWND frame = nullptr;
  HWND client = nullptr;
};

TEST_F(WindowLayer, PostsFromSeveralThreadsArriveInOrderPerThread) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 400;
  std::vector<std::jthread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.push_back(orba::StartWorker([this, t](std::stop_token) {
      for (int i = 0; i < kPerThread; ++i) WinPostMsgRetry(client, UM_TEST, MPFROMLONG(t), MPFROMLONG(i));
    }));
  workers.clear();  // joined: every post is queued
  ASSERT_TRUE(RunUntil([] { return seen.posts.size() == kThreads * kPerThread; }));
  std::vector<int> next(kThreads, 0);
  for (auto [t, i] : seen.posts) {
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
  }
  EXPECT_EQ(seen.deliveredOn, std::this_thread::get_id());
}

TEST_F(WindowLayer, PostToDestroyedWindowFailsAndQueuedOnesAreDropped) {
  ASSERT_TRUE(WinPostMsg(client, UM_TEST, MPFROMLONG(0), MPFROMLONG(1)));
  WinDestroyWindow(frame);
  EXPECT_FALSE(WinPostMsg(client, UM_TEST, MPFROMLONG(0), MPFROMLONG(2)));
  RunFor(50);
  EXPECT_TRUE(seen.posts.empty());
}

TEST_F(WindowLayer, SendFromWorkerRunsOnMainThreadAndReturnsTheResult) {
  std::atomic<intptr_t> result{-1};
  std::jthread w = orba::StartWorker([&](std::stop_token) {
    result = LONGFROMMR(WinSendMsg(client, UM_TEST, MPFROMLONG(40), MPFROMLONG(2)));
  });
  ASSERT_TRUE(RunUntil([&] { return result != -1; }));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(seen.deliveredOn, std::this_thread::get_id());
  // On the main thread a send is a direct call.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(client, UM_TEST, MPFROMLONG(1), MPFROMLONG(1))), 2);
}

TEST_F(WindowLayer, WorkerWaitingOnMainThreadIsStoppedWithoutDeadlock) {
  std::atomic<bool> sending{false};
  std::atomic<intptr_t> result{-1};
  auto start = steady_clock::now();
  {
    // The main thread does not run its loop while the worker sends, as when
    // it is busy ending that very worker.
    std::jthread w = orba::StartWorker([&](std::stop_token) {
      sending = true;
      result = LONGFROMMR(WinSendMsg(client, UM_TEST, MPFROMLONG(1), MPFROMLONG(1)));
    });
    while (!sending) std::this_thread::sleep_for(milliseconds(1));
    std::this_thread::sleep_for(milliseconds(30));
  }  // request stop and join
  EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 1000);
  EXPECT_EQ(result, 0);
  // The abandoned message never reaches the window.
  RunFor(50);
  EXPECT_TRUE(seen.posts.empty());
}

TEST_F(WindowLayer, TimersDeliverTheirIdsUntilStopped) {
  WinStartTimer(0, client, 32765, 20);
  WinStartTimer(0, client, 32766, 30);
  WinStartTimer(0, client, 5, 10);
  ASSERT_TRUE(RunUntil([] {
    return std::count(seen.timerIds.begin(), seen.timerIds.end(), 32765u) >= 2 &&
           std::count(seen.timerIds.begin(), seen.timerIds.end(), 32766u) >= 2;
  }));
  EXPECT_EQ(std::count(seen.timerIds.begin(), seen.timerIds.end(), 5u), 1);
  EXPECT_TRUE(WinStopTimer(0, client, 32765));
  EXPECT_FALSE(WinStopTimer(0, client, 32765));
  seen.timerIds.clear();
  RunFor(100);
  EXPECT_EQ(std::count(seen.timerIds.begin(), seen.timerIds.end(), 32765u), 0);
  EXPECT_GE(std::count(seen.timerIds.begin(), seen.timerIds.end(), 32766u), 1);
  // Timers go with their window.
  WinDestroyWindow(frame);
  seen.timerIds.clear();
  RunFor(80);
  EXPECT_TRUE(seen.timerIds.empty());
}

TEST_F(WindowLayer, WindowWordsAndDestroyOrderParentFirst) {
  HWND child = WinCreateWindow(client, "ProbeChild", "", WS_VISIBLE, 0, 0, 10, 10, client, HWND_TOP, 7, nullptr,
                               nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(WinWindowFromID(client, 7), child);
  EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), client);
  EXPECT_EQ(WinQueryWindow(child, QW_PARENT), client);
  // Word 0 holds a whole pointer (set at WM_CREATE); words past the class's
  // room are refused.
  EXPECT_EQ(*static_cast<std::string*>(WinQueryWindowPtr(child, QWL_USER)), "ProbeChild");
  EXPECT_TRUE(WinSetWindowULong(child, 8, 0xDEADBEEF));
  EXPECT_EQ(WinQueryWindowULong(child, 8), 0xDEADBEEFu);
  EXPECT_FALSE(WinSetWindowULong(child, 12, 1));
  WinDestroyWindow(frame);
  EXPECT_FALSE(WinIsWindow(0, child));
  std::vector<std::string> expected{"create Probe", "create ProbeChild", "destroy Probe", "destroy ProbeChild"};
  EXPECT_EQ(seen.lifecycle, expected);
}

TEST_F(WindowLayer, CreateRefusedByProcedureLeavesNoWindow) {
  WinRegisterClass(0, "Refuses", [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
    return m == WM_CREATE ? MRFROMLONG(1) : WinDefWindowProc(h, m, a, b);
  }, 0, 4);
  EXPECT_EQ(WinCreateWindow(client, "Refuses", "", 0, 0, 0, 1, 1, client, HWND_TOP, 3, nullptr, nullptr), nullptr);
  EXPECT_EQ(WinWindowFromID(client, 3), nullptr);
}

TEST_F(WindowLayer, SubclassSeesMessagesFirstAndPassesThemOn) {
  static PFNWP previous;
  static int closes;
  closes = 0;
  previous = WinSubclassWindow(frame, [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
    if (m == WM_SYSCOMMAND && SHORT1FROMMP(a) == SC_CLOSE) ++closes;
    return previous(h, m, a, b);
  });
  ASSERT_NE(previous, nullptr);
  // Closing the frame from the window manager: the subclass sees SC_CLOSE,
  // the default passes WM_CLOSE to the client, whose default posts WM_QUIT.
  QObject guard;  // a loop that WM_QUIT failed to end ends after 2 s with 7
  QTimer::singleShot(2000, &guard, [] { WinPostMsg(nullptr, WM_QUIT, MPFROMLONG(7), nullptr); });
  WinQueryWidget(frame)->close();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(WinIsWindow(0, frame));  // closing is not destroying
  EXPECT_EQ(WinRunMessageLoop(), 0);   // WM_QUIT ended the loop

}

}  // namespace
