// The session list and its calls on the console loop, as orba-poll runs
// them: the same SessionList, SessionController and phases as the
// Sessionlist, Session and phase windows, on handles of the loop instead of
// windows.  Nothing is shown; the log tells what happens.  The scheduler
// ticks every 2 s, as in the Sessionlist window.  Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/console_loop.h"
#include "platform/phase_runner.h"
#include "session/session_controller.h"
#include "session/session_list.h"

class ConsoleSessions {
 public:
  explicit ConsoleSessions(orba::ConsoleLoop& loop);
  // Running sessions end first (their workers read the entries' files),
  // then the list discards its entries.
  ~ConsoleSessions();
  ConsoleSessions(const ConsoleSessions&) = delete;
  ConsoleSessions& operator=(const ConsoleSessions&) = delete;

  SessionList& list() { return *list_; }
  // The list's handle: sessions post their end there.
  HWND listHandle() const { return listHandle_; }
  // Closes every running session as the user closes its window: the phase
  // ends, the line is hung up and the end logged ("by user"); each end is
  // posted to the list, which then finishes what was sent.
  void CloseRunningSessions();

  // Called once the list has taken a session's end.
  std::function<void(uint32_t result, SessionEntry* entry)> sessionEnded;

 private:
  MRESULT ListMessage(ULONG msg, MPARAM mp1, MPARAM mp2);
  void StartSession(SessionEntry* entry);
  PhaseWindow BuildPhase(PhaseKind kind);

  orba::ConsoleLoop& loop_;
  orba::PhaseView nothingShown_;
  HWND listHandle_ = nullptr;
  std::unique_ptr<SessionList> list_;
};
