// The Handshake window: the view of a session's handshake phase
// (HandshakePhase).  The Session window builds it from template 300 (shared
// with the Dial window) and sends UM_HS_START with the session's
// HandshakeResult; the window shows the worker's status texts in field 301,
// and at the end the phase fills the HandshakeResult and posts UM_HS_DONE
// (first parameter: the handshake result of protocols/handshake_work.h,
// second 0) to the HandshakeResult's sessionWindow.  Destroying the window
// ends the handshake wherever it is.  Main thread only.
#pragma once

#include "platform/window.h"
#include "protocols/handshake_phase.h"

inline constexpr const char* kHandshakeClass = "Handshake";

// Registers template 300 and the class "Handshake".
void RegisterHandshakeWindow(HAB hab);
