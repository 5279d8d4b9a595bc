#include "platform/messaging.h"

#include <atomic>

#include "platform/worker.h"

namespace orba {
namespace {
std::atomic<MessageBackend*> backend{nullptr};
}

void SetMessageBackend(MessageBackend* b) { backend.store(b); }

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

BOOL WinPostMsgRetry(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  while (!WinPostMsg(hwnd, msg, mp1, mp2)) {
    if (!orba::InterruptibleSleep(50)) return 0;
  }
  return 1;
}
