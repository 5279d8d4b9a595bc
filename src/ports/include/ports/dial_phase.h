// The dial phase of a session, on either loop: UM_DIAL_START with the
// session's DialArea starts the dial (ports/dialer.h) on the phase's
// worker; its status texts come back as UM_STATUS_TEXT and go to the view's
// field 301; its outcome comes back as UM_DIAL_DONE, is passed on to the
// area's sessionWindow (first parameter: the dial result), and ends the
// phase.  Destroying the phase ends the dial wherever it is, silently.
//
// The Dial window holds one and forwards its messages to Handle(); the
// console loop does the same with a handle of its own.  Main thread only.
#pragma once

#include "fido/session_records.h"
#include "platform/clock.h"
#include "platform/phase_runner.h"
#include "platform/pm_types.h"
#include "ports/dialer.h"

inline constexpr USHORT ID_PHASE_STATUS = 301;  // the status field of the Dial and Handshake windows

class DialPhase {
 public:
  // `self` is the phase's handle (the Dial window's client).
  DialPhase(HWND self, orba::PhaseView& view, orba::Clock& clock);
  ~DialPhase();
  DialPhase(const DialPhase&) = delete;
  DialPhase& operator=(const DialPhase&) = delete;

  // A message of the phase's handle; false when it is not the phase's
  // (UM_DIAL_START, UM_STATUS_TEXT, UM_DIAL_DONE are).
  bool Handle(ULONG msg, MPARAM mp1, MPARAM mp2);

 private:
  void Start(DialArea* area);
  void Done(MPARAM mp1, MPARAM mp2);
  void Release();

  orba::PhaseView& view_;
  orba::Clock& clock_;
  orba::PhaseRunner runner_;
  DialArea* area_ = nullptr;
};
