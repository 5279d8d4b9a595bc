// The Zmodem window: the view of a session's transfer phase (ZmodemPhase).
// The Session window builds it from template 200 (class "Zmodem") and sends
// UM_ZM_SEND, later UM_ZM_RECEIVE, with the session's TransferArea.  The
// window shows the worker's status texts in its fields and the file's
// progress in a bar; the phase watches the carrier every 500 ms (result 102
// when it drops), passes each UM_FILE_DONE on to the Session window at
// once, and with DEBUG copies the protocol steps to "ZMODEM.LOG".
// Destroying the window ends a running worker.  Main thread only.
#pragma once

#include "platform/window.h"
#include "protocols/zmodem_phase.h"

inline constexpr ULONG ID_ZMODEM_WINDOW = 200;
inline constexpr const char* kZmodemClass = "Zmodem";

// Registers template 200 and the class "Zmodem".
void RegisterZmodemWindow(HAB hab);
