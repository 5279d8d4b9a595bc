// The console loop, the message backend of a program without windows: posts
// in order, WM_QUIT, sends from workers with the stop rule, timers, handles
// that go while their messages wait or their procedure runs; and the phase
// runner on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/console_loop.h"
#include "platform/phase_runner.h"
#include "platform/worker.h"

namespace {

using orba::ConsoleLoop;
using SteadyClock = std::chrono::steady_clock;

long MsSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

TEST(ConsoleLoop, PostsArriveInOrderAndQuitEndsEachRun) {
  ConsoleLoop loop;
  std::vector<ULONG> got;
  HWND h = loop.CreateHandle([&](ULONG msg, MPARAM, MPARAM) {
    got.push_back(msg - WM_USER);
    return nullptr;
  });
  {
    orba::Worker poster;
    poster.Start([h](std::stop_token) {
      for (ULONG m : {1, 2}) WinPostMsg(h, WM_USER + m, nullptr, nullptr);
      WinPostMsg(nullptr, WM_QUIT, MPFROMLONG(7), nullptr);
      WinPostMsg(h, WM_USER + 3, nullptr, nullptr);
    });
  }
  EXPECT_EQ(loop.Run(), 7);
  EXPECT_EQ(got, (std::vector<ULONG>{1, 2})) << "what came after WM_QUIT waits";
  WinPostMsg(h, WM_USER + 4, nullptr, nullptr);
  WinPostMsg(nullptr, WM_QUIT, MPFROMLONG(0), nullptr);
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(got, (std::vector<ULONG>{1, 2, 3, 4}));

  // A handle that is gone takes no posts; one queued before it went is
  // dropped.  Its procedure had WM_DESTROY last.
  EXPECT_TRUE(WinPostMsg(h, WM_USER + 5, nullptr, nullptr));
  loop.DestroyHandle(h);
  EXPECT_FALSE(WinPostMsg(h, WM_USER + 6, nullptr, nullptr));
  WinPostMsg(nullptr, WM_QUIT, nullptr, nullptr);
  loop.Run();
  EXPECT_EQ(got.size(), 5u);
  EXPECT_EQ(got.back() + WM_USER, WM_DESTROY);
}

TEST(ConsoleLoop, ASendFromAWorkerRunsOnTheLoopAndItsStopEndsTheWait) {
  ConsoleLoop loop;
  std::thread::id ranOn;
  int calls = 0;
  HWND h = loop.CreateHandle([&](ULONG msg, MPARAM, MPARAM) -> MRESULT {
    if (msg != WM_USER) return nullptr;
    ++calls;
    ranOn = std::this_thread::get_id();
    return MRFROMLONG(42);
  });
  intptr_t answer = 0;
  orba::Worker sender;
  sender.Start([&](std::stop_token) {
    answer = LONGFROMMR(WinSendMsg(h, WM_USER, nullptr, nullptr));
    WinPostMsg(nullptr, WM_QUIT, nullptr, nullptr);
  });
  loop.Run();
  sender.Join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  // Nobody runs the loop: the send waits until its worker is asked to stop,
  // then ends with 0, and the call it handed over is never made.
  answer = -1;
  sender.Start([&](std::stop_token) { answer = LONGFROMMR(WinSendMsg(h, WM_USER, nullptr, nullptr)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto start = SteadyClock::now();
  sender.Stop();
  EXPECT_LT(MsSince(start), 500);
  EXPECT_EQ(answer, 0);
  WinPostMsg(nullptr, WM_QUIT, nullptr, nullptr);
  loop.Run();
  EXPECT_EQ(calls, 1);
}

TEST(ConsoleLoop, TimersFireUntilStoppedAndEndWithTheirHandle) {
  ConsoleLoop loop;
  int ticks = 0;
  HWND h = loop.CreateHandle([&](ULONG msg, MPARAM mp1, MPARAM) -> MRESULT {
    if (msg != WM_TIMER || LONGFROMMP(mp1) != 5) return nullptr;
    if (++ticks == 3) {
      WinStopTimer(0, h, 5);  // from inside its own WM_TIMER
      WinPostMsg(nullptr, WM_QUIT, nullptr, nullptr);
    }
    return nullptr;
  });
  int otherTicks = 0;
  HWND other = loop.CreateHandle([&](ULONG msg, MPARAM, MPARAM) -> MRESULT {
    otherTicks += msg == WM_TIMER;
    return nullptr;
  });
  EXPECT_EQ(WinStartTimer(0, h, 5, 10), 5u);
  EXPECT_EQ(WinStartTimer(0, other, 1, 10), 1u);
  loop.DestroyHandle(other);
  EXPECT_EQ(WinStartTimer(0, other, 1, 10), 0u) << "no timer for a handle that is gone";
  loop.Run();
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(otherTicks, 0);
}

TEST(ConsoleLoop, AHandleDestroyedWhileItsProcedureRunsGoesAfterwardsOnce) {
  ConsoleLoop loop;
  std::vector<std::string> events;
  HWND self = nullptr;
  self = loop.CreateHandle([&](ULONG msg, MPARAM, MPARAM) -> MRESULT {
    if (msg == WM_DESTROY) {
      events.push_back("destroyed");
    } else if (msg == WM_CLOSE) {
      loop.DestroyHandle(self);
      events.push_back(loop.IsHandle(self) ? "still there" : "no more posts");
      WinPostMsg(self, WM_USER, nullptr, nullptr);
      loop.DestroyHandle(self);
    } else {
      events.push_back("late message");
    }
    return nullptr;
  });
  WinSendMsg(self, WM_CLOSE, nullptr, nullptr);
  WinPostMsg(nullptr, WM_QUIT, nullptr, nullptr);
  loop.Run();
  EXPECT_EQ(events, (std::vector<std::string>{"no more posts", "destroyed"}));
}

TEST(ConsoleLoop, AWatchedDescriptorIsServedOnTheLoop) {
  ConsoleLoop loop;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string read;
  loop.WatchDescriptor(fds[0], [&] {
    char c = 0;
    if (::read(fds[0], &c, 1) == 1) read += c;
    if (read == "ab") WinPostMsg(nullptr, WM_QUIT, nullptr, nullptr);
  });
  orba::Worker writer;
  writer.Start([&](std::stop_token) { (void)!write(fds[1], "ab", 2); });
  loop.Run();
  EXPECT_EQ(read, "ab");
  close(fds[0]);
  close(fds[1]);
}

// The phase runner on the console loop: its job's texts and reports reach
// the phase in order; Stop ends a job that waits on the loop at once.
TEST(PhaseRunner, TextsAndReportsReachThePhaseAndStopEndsAWaitingJob) {
  ConsoleLoop loop;
  std::unique_ptr<orba::PhaseRunner> runner;
  std::vector<std::pair<USHORT, std::string>> texts;
  HWND phase = loop.CreateHandle([&](ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg == UM_STATUS_TEXT) texts.emplace_back(static_cast<USHORT>(LONGFROMMP(mp2)), runner->TakeStatus(mp1));
    if (msg == WM_USER) WinPostMsg(nullptr, WM_QUIT, mp1, nullptr);
    return nullptr;
  });
  runner = std::make_unique<orba::PhaseRunner>(phase);
  runner->Start([&] {
    runner->PostStatus(301, "Beep!");
    runner->PostStatus(205, std::string(150, 'x').c_str());
    runner->Post(WM_USER, MPFROMLONG(100));
  });
  EXPECT_EQ(loop.Run(), 100);
  runner->Stop();
  EXPECT_EQ(texts, (std::vector<std::pair<USHORT, std::string>>{{301, "Beep!"}, {205, std::string(99, 'x')}}));
  EXPECT_NE(runner->atomTable(), nullptr);

  // The loop does not run while the job sends: the stop ends it.
  intptr_t sent = -1;
  runner->Start([&] { sent = LONGFROMMR(runner->Send(WM_USER + 1)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto start = SteadyClock::now();
  runner->Finish();
  EXPECT_LT(MsSince(start), 500);
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(runner->atomTable(), nullptr);
}

}  // namespace
