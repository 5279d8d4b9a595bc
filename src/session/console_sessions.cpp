/*
 * Runs the session list and its calls on handles of a console loop. Timer ticks reach ListMessage
 * and let the list start due entries; each start goes through a hook to StartSession, which
 * creates a handle with its own controller. The controller asks BuildPhase for one phase handle at
 * a time, and the session's end comes back to ListMessage as UM_SESSION_END. Destroying a handle
 * also destroys the controller or phase behind it, so handles carry the ownership.
 */
#include "session/console_sessions.h"

#include "nodelist/nodelist_lookup.h"
#include "platform/messaging.h"
#include "ports/dial_phase.h"
#include "protocols/handshake_phase.h"
#include "protocols/zmodem_phase.h"
#include "session/session_controller.h"

namespace {

// A phase on a handle of its own; the handle's end ends the phase (and its
// worker).
template <class Phase>
HWND MakePhaseHandle(orba::ConsoleLoop& loop, orba::PhaseView& view) {
  // The phase needs its handle to be constructed, yet the handle's callback needs the phase. Both
  // share this slot, which starts empty and is filled once the handle exists; messages that arrive
  // before then are ignored.
  auto phase = std::make_shared<std::unique_ptr<Phase>>();
  HWND handle = loop.CreateHandle([phase](ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg == WM_DESTROY) {
      phase->reset();
    } else if (*phase) {
      (*phase)->Handle(msg, mp1, mp2);
    }
    return nullptr;
  });
  *phase = std::make_unique<Phase>(handle, view, orba::SystemClock());
  return handle;
}

}  // namespace

ConsoleSessions::ConsoleSessions(orba::ConsoleLoop& loop) : loop_(loop) {
  listHandle_ = loop_.CreateHandle([this](ULONG msg, MPARAM mp1, MPARAM mp2) { return ListMessage(msg, mp1, mp2); });
  SessionListHooks hooks;
  hooks.lookUpNodes = LookUpNodes;
  hooks.startSession = [this](SessionEntry* entry) { StartSession(entry); };
  hooks.destroyWindow = [this](HWND session) { loop_.DestroyHandle(session); };
  list_ = std::make_unique<SessionList>(listHandle_, hooks);
  // Started last, because a tick uses list_.
  WinStartTimer(0, listHandle_, kSchedulerTimer, kSchedulerIntervalMs);
}

ConsoleSessions::~ConsoleSessions() {
  for (const auto& entry : list_->Entries()) {
    if (entry->sessionWindow != nullptr) loop_.DestroyHandle(entry->sessionWindow);
    // Cleared so that the entry no longer names a destroyed handle when the list discards it.
    entry->sessionWindow = nullptr;
  }
  list_.reset();  // every entry: status 'W', then discarded
  // Goes after the list, which was given this handle and may use it until it is gone.
  loop_.DestroyHandle(listHandle_);
}

MRESULT ConsoleSessions::ListMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case UM_SESSION_END: {
      auto result = static_cast<uint32_t>(LONGFROMMP(mp1));
      auto* entry = PVOIDFROMMP<SessionEntry>(mp2);
      // The list takes the result first, so the callback sees the state after the end was handled.
      list_->SessionEnd(result, entry);
      if (sessionEnded) sessionEnded(result, entry);
      return nullptr;
    }
    case WM_TIMER:
      if (SHORT1FROMMP(mp1) == kSchedulerTimer) list_->Tick();
      return nullptr;
    default:
      return nullptr;
  }
}

void ConsoleSessions::StartSession(SessionEntry* entry) {
  auto controller = std::make_shared<std::unique_ptr<SessionController>>();
  HWND session = loop_.CreateHandle([controller](ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg == WM_DESTROY) {
      controller->reset();  // destroys the phase that still runs
      return nullptr;
    }
    // Until the controller is stored below, messages get a null result.
    return *controller ? (*controller)->Handle(msg, mp1, mp2) : nullptr;
  });
  SessionServices services;
  FillLineServices(&services);
  services.buildPhase = [this](PhaseKind kind) { return BuildPhase(kind); };
  services.destroyWindow = [this](HWND phase) { loop_.DestroyHandle(phase); };
  services.destroySessionFrame = [this, session] { loop_.DestroyHandle(session); };
  // There is no window to show or fill, but the controller still gets callable functions, since
  // calling an empty std::function throws.
  services.showClient = [](bool) {};
  services.setField = [](int, const std::string&) {};
  *controller = std::make_unique<SessionController>(session, std::move(services));
  // Set before the start message, which is handled before WinSendMsg returns, so the entry already
  // names its session while the controller starts.
  entry->sessionWindow = session;
  WinSendMsg(session, UM_SESSION_START, MPFROMP(entry), nullptr);
}

PhaseWindow ConsoleSessions::BuildPhase(PhaseKind kind) {
  HWND phase = nullptr;
  switch (kind) {
    case PhaseKind::kDial:
      phase = MakePhaseHandle<DialPhase>(loop_, nothingShown_);
      break;
    case PhaseKind::kHandshake:
      phase = MakePhaseHandle<HandshakePhase>(loop_, nothingShown_);
      break;
    case PhaseKind::kZmodem:
      phase = MakePhaseHandle<ZmodemPhase>(loop_, nothingShown_);
      break;
  }
  // A loop handle has no separate frame and client, so one handle serves as both: destroying the
  // frame ends the phase that receives the client's messages.
  return PhaseWindow{phase, phase};
}

void ConsoleSessions::CloseRunningSessions() {
  // RunningSessions returns a vector of its own, so a session that ends during the loop does not
  // disturb the iteration.
  for (HWND session : list_->RunningSessions()) WinSendMsg(session, WM_CLOSE, nullptr, nullptr);
}
