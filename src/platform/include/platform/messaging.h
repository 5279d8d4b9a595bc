// Posting and sending messages to windows, from any thread, and the
// windows' timers.
//
// This header is Qt-free: engines and workers post through it, and the loop
// of the main thread installs the backend that delivers there: the window
// layer (window.h) over Qt's loop, or the console loop (console_loop.h) of
// a program without windows.  Without a backend (command-line tools,
// fuzzers) posts fail, sends return 0 and timers do not start.
//
//   WinPostMsg       queued to the receiver's (main) thread; any thread.
//   WinSendMsg       on the main thread a direct call of the receiver's
//                    procedure; from a worker queued and waited for, and the
//                    wait ends early (result 0) when the worker is asked to
//                    stop, so no stop can deadlock.
//   WinPostMsgRetry  repeats the post every 50 ms until it is taken; ends
//                    (FALSE) when the posting worker is asked to stop.
//   WinStartTimer    WM_TIMER (mp1 = id) to the window every `ms`; starting
//                    a running id again restarts it with the new interval.
//                    Main thread only, like WinStopTimer; a window's timers
//                    end with it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/pm_types.h"

namespace orba {

class MessageBackend {
 public:
  virtual ~MessageBackend() = default;
  virtual BOOL Post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) = 0;
  virtual MRESULT Send(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) = 0;
  // 0 when the window is not there.
  virtual ULONG StartTimer(HWND, ULONG, ULONG) { return 0; }
  virtual BOOL StopTimer(HWND, ULONG) { return 0; }
};

// Installs the backend (nullptr removes it).  Called by the loop.
void SetMessageBackend(MessageBackend* backend);

// For the backends: runs `fn` on the loop's thread and waits for it with
// the stop rule.  `enqueue` hands a call to the loop's thread, which runs it
// once, in order with the posts.  When the calling worker is asked to stop,
// the wait ends at once with 0; a call that has not started then is skipped,
// one that has started finishes on the loop's thread (so what it reads of
// the caller's data it must have copied first).  A thread without a stop
// token waits until the call is done.
intptr_t CallOnLoopThread(const std::function<void(std::function<void()>)>& enqueue, std::function<intptr_t()> fn);

}  // namespace orba

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostMsgRetry(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG id, ULONG ms);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG id);
