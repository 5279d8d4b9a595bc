// The Dial window: the view of a session's dial phase (DialPhase).  The
// Session window builds it from template 300 and sends UM_DIAL_START with
// the session's DialArea; the window shows the dial's status texts in field
// 301 and passes the outcome on to the Session window with UM_DIAL_DONE
// (first parameter: the dial result of ports/dialer.h).  Destroying the
// window ends the dial wherever it is.  Main thread only.
#pragma once

#include "platform/window.h"
#include "ports/dial_phase.h"

inline constexpr ULONG ID_PHASE_WINDOW = 300;  // template of the Dial and Handshake windows
inline constexpr const char* kDialClass = "Dial";

// Registers template 300 (a frame titled "EMSI-handshake" around the
// read-only multi-line field 301).  Both phase windows that use it call it.
void RegisterPhaseTemplate();
// Registers template 300 and the class "Dial".
void RegisterDialWindow(HAB hab);
