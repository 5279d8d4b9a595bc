// What each phase of a call (dial, handshake, transfer) runs on, on either
// loop: one worker at a time doing the phase's job, the handle its reports
// go to (the phase's window, or a handle of the console loop), the atom
// table its status texts travel in, and the view that shows them.
//
// Threads: the phase lives on the main thread (the loop's): it starts and
// stops the job and takes the status texts there.  The job runs on the
// runner's worker and reaches the phase only through the runner's posts and
// sends; once it is asked to stop, those end at once and report nothing, so
// Stop (ask, then join) never waits for the loop.
#pragma once

#include <functional>
#include <string>

#include "platform/pm_types.h"
#include "platform/worker.h"

// A status text from a worker for a phase window or the Terminal window:
// mp1 the atom, mp2 the id of the field it goes to.
inline constexpr ULONG UM_STATUS_TEXT = WM_USER + 11;

inline constexpr ULONG kPhaseTimerId = 32765;  // the phases' 500-ms timer (the carrier watch)
inline constexpr ULONG kPhaseTimerMs = 500;

namespace orba {

// What a phase shows.  The window's view puts it into its controls; on the
// console nothing is shown (every default does nothing): the log says what
// matters.
class PhaseView {
 public:
  virtual ~PhaseView() = default;
  // The phase's window appears while the phase runs.
  virtual void Show(bool) {}
  // A line more at the end of the multi-line field `field`.
  virtual void Append(USHORT, const char*) {}
  // The text of the single-line field `field`.
  virtual void SetText(USHORT, const char*) {}
  // The current file's progress, 0 to 1000.
  virtual void Progress(int) {}
};

class PhaseRunner {
 public:
  // `self` is the phase's handle: the job's reports are posted there.
  explicit PhaseRunner(HWND self) : self_(self) {}
  ~PhaseRunner() { Finish(); }
  PhaseRunner(const PhaseRunner&) = delete;
  PhaseRunner& operator=(const PhaseRunner&) = delete;

  HWND self() const { return self_; }
  // Makes the atom table if there is none, and runs `job` on the worker (a
  // job still running is stopped first).
  void Start(std::function<void()> job);
  // Asks the job to stop, then waits until it has ended.  Nothing when none
  // runs.
  void Stop() { worker_.Stop(); }
  // Stop, and the atom table goes: the phase is over.
  void Finish();
  bool Running() const { return worker_.Running(); }
  // The table while the phase runs (between Start and Finish), else 0.
  HATOMTBL atomTable() const { return atoms_; }

  // The job's side.  A status text (cut to 99 characters) for `field`:
  // UM_STATUS_TEXT to the phase, posted until it is taken.
  void PostStatus(USHORT field, const char* text);
  // A report to the phase, posted until it is taken; false after a stop.
  bool Post(ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr);
  // A report the job waits for (the phase reads the job's data meanwhile);
  // 0 after a stop.
  MRESULT Send(ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr);

  // The phase's side of UM_STATUS_TEXT: the text of the atom in mp1 (at
  // most 99 characters), the atom released.
  std::string TakeStatus(MPARAM mp1);

 private:
  HWND self_;
  HATOMTBL atoms_ = nullptr;
  Worker worker_;
};

}  // namespace orba
