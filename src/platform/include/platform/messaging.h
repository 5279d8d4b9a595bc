// Posting and sending messages to windows, from any thread.
//
// This header is Qt-free: engines and workers post through it, and the window
// layer (window.h) installs the backend that delivers on the main thread.
// Without a backend (command-line tools, fuzzers) posts fail and sends
// return 0.
//
//   WinPostMsg       queued to the receiver's (main) thread; any thread.
//   WinSendMsg       on the main thread a direct call of the receiver's
//                    procedure; from a worker queued and waited for, and the
//                    wait ends early (result 0) when the worker is asked to
//                    stop, so no stop can deadlock.
//   WinPostMsgRetry  repeats the post every 50 ms until it is taken; ends
//                    (FALSE) when the posting worker is asked to stop.
#pragma once

#include "platform/pm_types.h"

namespace orba {

class MessageBackend {
 public:
  virtual ~MessageBackend() = default;
  virtual BOOL Post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) = 0;
  virtual MRESULT Send(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) = 0;
};

// Installs the backend (nullptr removes it).  Called by the window layer.
void SetMessageBackend(MessageBackend* backend);

}  // namespace orba

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostMsgRetry(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
