// The Session window (class "Session", template 400): one per running call.
// Its client holds the SessionController and forwards its messages to it;
// the phase windows are built inside the client.
//
// The phase windows are made by one starter per phase.  By default these
// build the templates and classes of the dial, handshake and Zmodem
// windows; tests put phase windows of their own in their place.  Main
// thread only.
#pragma once

#include <functional>

#include "platform/window.h"
#include "session/session_controller.h"

inline constexpr const char* kSessionClass = "Session";

// Builds the phase window of `kind` inside the Session client and returns
// its frame (0 when it cannot be built).
using PhaseStarter = std::function<HWND(PhaseKind kind, HWND sessionClient)>;
// Replaces the starter (an empty function restores the default).
void SetPhaseStarter(PhaseStarter starter);
// Builds the phase window of `kind` with the starter and places it in the
// Session client, on top; returns its frame (0 when it cannot be built).
HWND BuildPhaseWindow(PhaseKind kind, HWND sessionClient);

// Registers the class "Session", template 400 and the phase windows.
void RegisterSessionWindow(HAB hab);

// Builds a Session window inside the main client for an entry that has
// taken a port, stores its frame in entry->sessionWindow and sends it
// UM_SESSION_START.  The session reports its end to entry->listWindow.
void StartSessionWindow(SessionEntry* entry, HWND mainClient);
