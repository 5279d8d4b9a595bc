// The console loop: the main thread's message loop of a program without
// windows (orba-poll).  It is the message backend there (messaging.h):
// the handles it makes take posts, sends and timers as windows do, and
// WM_QUIT ends Run.  So the session engine (the session list, the session
// controller, the phases and their runner) runs on it unchanged; only what
// would be a window is a handle whose procedure the program gives.
//
// The stop rule of sends is the window layer's: a send from a worker is
// handed to the loop's thread and waited for, and the wait ends at once
// (result 0) when the worker is asked to stop.  Messages of one thread
// arrive in the order it posted them.
//
// Threads: the loop's thread is the one that made it; Post and Send may be
// called from any thread, everything else only there.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/messaging.h"

namespace orba {

class ConsoleLoop final : public MessageBackend {
 public:
  // What a window procedure is to a window, without the handle.
  using Procedure = std::function<MRESULT(ULONG msg, MPARAM mp1, MPARAM mp2)>;

  // Installs itself as the program's message backend.
  ConsoleLoop();
  // Every handle still there gets WM_DESTROY; then the backend is removed.
  ~ConsoleLoop() override;
  ConsoleLoop(const ConsoleLoop&) = delete;
  ConsoleLoop& operator=(const ConsoleLoop&) = delete;

  // A new handle, never reused, whose messages go to `procedure`.
  HWND CreateHandle(Procedure procedure);
  // WM_DESTROY goes to the handle's procedure, then the handle is gone: its
  // timers stop and later messages to it are dropped.  A handle destroyed
  // while its procedure runs (by itself, or by a handle it sends to) takes
  // no more posts at once and gets its WM_DESTROY when the procedure has
  // returned.
  void DestroyHandle(HWND handle);
  bool IsHandle(HWND handle) const;
  // Calls `onReadable` on the loop's thread whenever `fd` can be read.
  void WatchDescriptor(int fd, std::function<void()> onReadable);

  // Delivers messages and timers until WM_QUIT arrives; returns its first
  // parameter.  A WM_QUIT that came before makes it return at once; what
  // comes after it waits for the next Run.
  int Run();

  BOOL Post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override;
  MRESULT Send(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override;
  ULONG StartTimer(HWND hwnd, ULONG id, ULONG ms) override;
  BOOL StopTimer(HWND hwnd, ULONG id) override;

 private:
  // A posted message, or a call handed over by a worker's send.
  struct Item {
    HWND hwnd = nullptr;
    ULONG msg = 0;
    MPARAM mp1 = nullptr;
    MPARAM mp2 = nullptr;
    std::function<void()> call;
  };
  struct Timer {
    std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point due;
  };

  bool OnLoopThread() const;
  void Enqueue(Item item);
  MRESULT Dispatch(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
  // Delivers what is queued; false when WM_QUIT came.
  bool DeliverQueued();
  // Fires the timers that are due; false when WM_QUIT came meanwhile.
  bool FireTimers();
  int WaitMs() const;
  void Wait(int timeoutMs);

  const std::thread::id loopThread_;
  int wake_[2] = {-1, -1};  // a pipe: a post wakes the loop
  uintptr_t nextHandle_ = 0x10000;
  std::map<HWND, std::shared_ptr<Procedure>> procedures_;
  std::map<HWND, int> running_;  // handles whose procedure runs, how deep
  std::set<HWND> doomed_;        // destroyed while their procedure ran
  std::map<std::pair<HWND, ULONG>, Timer> timers_;
  std::vector<std::pair<int, std::function<void()>>> watched_;
  bool quit_ = false;
  int quitCode_ = 0;

  mutable std::mutex mutex_;  // what other threads reach
  std::set<HWND> live_;
  std::vector<Item> queue_;
};

}  // namespace orba
