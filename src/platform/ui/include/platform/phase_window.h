// What the Session window and its phase windows (Dial, Handshake, Zmodem)
// have in common.  Main thread only.
#pragma once

#include "platform/help.h"  // TellHelpActiveWindow
#include "platform/window.h"

inline constexpr ULONG kPhaseTimerId = 32765;  // the phase windows' 500 ms timer
inline constexpr ULONG kPhaseTimerMs = 500;

// A status text from a worker for a phase window or the Terminal window:
// mp1 the atom, mp2 the id of the field it goes to.
inline constexpr ULONG UM_STATUS_TEXT = WM_USER + 11;

// UM_STATUS_TEXT: the worker's text, handed over as an atom of `table`, is
// read (at most 99 characters), the atom deleted, and the text appended to
// the multi-line field `field` followed by an empty line.
void AppendStatusAtom(HWND field, HATOMTBL table, ATOM atom);

// A worker's side of UM_STATUS_TEXT: adds `text` (cut to 99 characters) to
// `table` and posts it to `window` with retry, naming control `controlId`.
void PostStatusText(HWND window, HATOMTBL table, const char* text, USHORT controlId);
