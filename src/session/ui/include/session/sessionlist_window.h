// The Sessionlist window (class "Sessionlist", template 700): the session
// list's container 702 with its seven columns, newest entry on top.  Its
// client owns the SessionList and forwards UM_QUEUE_NODE, UM_ENTRY_CHANGED,
// UM_SESSION_END and the scheduler's timer to it; the popup menu and drops
// of files act on the entries.  Main thread only.
#pragma once

#include "platform/window.h"
#include "session/session_list.h"

inline constexpr const char* kSessionlistClass = "Sessionlist";
inline constexpr USHORT IDD_SESSIONLIST_WINDOW = 700;
inline constexpr USHORT ID_SESSIONLIST_CONTAINER = 702;

// Registers the class, template 700 and the popup menu 200.
void RegisterSessionlistWindow(HAB hab);

// The list behind a Sessionlist client (for tests and tools); nullptr
// before UM_INIT.
SessionList* SessionlistOf(HWND client);

// Closes every running session as its user would close its window: each
// ends now, "by user", with its end line and the hang-up, and posts its end
// to the list, which then frees the port and finishes what was sent.  The
// program does this before it ends, while its message loop still runs.
void CloseRunningSessions(HWND client);
