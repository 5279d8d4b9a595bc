/*
 * Carries window messages and timers to whichever backend is set, and runs functions on the loop's
 * thread for callers on other threads. The backend is a bare pointer that is not owned here; while
 * it is null, posts and timers answer 0 and sends answer nullptr.
 */
#include "platform/messaging.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/worker.h"

namespace orba {
namespace {
std::atomic<MessageBackend*> backend{nullptr};
}

void SetMessageBackend(MessageBackend* b) { backend.store(b); }

intptr_t CallOnLoopThread(const std::function<void(std::function<void()>)>& enqueue, std::function<intptr_t()> fn) {
  // The state is shared with the loop's thread so that a caller that gives
  // up (asked to stop) leaves nothing dangling.
  struct Call {
    std::mutex mutex;
    std::condition_variable_any done;
    bool finished = false;
    bool abandoned = false;
    intptr_t result = 0;
  };
  auto call = std::make_shared<Call>();
  enqueue([call, fn = std::move(fn)] {
    {
      std::lock_guard lock(call->mutex);
      // The abandoned flag only keeps a call from starting; one that is already in fn runs to its
      // end.
      if (call->abandoned) return;
    }
    intptr_t r = fn();
    std::lock_guard lock(call->mutex);
    call->result = r;
    call->finished = true;
    call->done.notify_all();
  });
  std::stop_token token = CurrentStopToken();
  // Locked only after enqueue, so an enqueue that runs the function at once finds the mutex free.
  std::unique_lock lock(call->mutex);
  call->done.wait(lock, token, [&] { return call->finished; });
  // A result that is ready wins over a stop; a caller that gave up gets 0.
  if (call->finished) return call->result;
  call->abandoned = true;
  return 0;
}

}  // namespace orba

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  orba::MessageBackend* b = orba::backend.load();
  return b ? b->Post(hwnd, msg, mp1, mp2) : 0;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  orba::MessageBackend* b = orba::backend.load();
  return b ? b->Send(hwnd, msg, mp1, mp2) : nullptr;
}

ULONG WinStartTimer(HAB, HWND hwnd, ULONG id, ULONG ms) {
  orba::MessageBackend* b = orba::backend.load();
  return b ? b->StartTimer(hwnd, id, ms) : 0;
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG id) {
  orba::MessageBackend* b = orba::backend.load();
  return b ? b->StopTimer(hwnd, id) : 0;
}

// On a thread without a stop token this returns only once a post succeeds.
BOOL WinPostMsgRetry(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  while (!WinPostMsg(hwnd, msg, mp1, mp2)) {
    if (!orba::InterruptibleSleep(50)) return 0;
  }
  return 1;
}
