// The one place where the main window's commands meet the modules that do
// their work.  Each module sets the handlers of its commands at start-up;
// a command without a handler does nothing (Settings runs the settings
// notebook).  Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/window.h"

// Handlers of IDM_SCAN_MSGBASE, IDM_POLL_BOSS, IDM_POLL, IDM_TRANSMIT,
// IDM_REQUEST and IDM_SETTINGS.  The main window logs and checks what its
// own part of a command is (the scan's log line, the ports for Settings)
// before the handler runs.
using CommandHandler = std::function<void(HWND mainClient)>;
void SetCommandHandler(uint16_t commandId, CommandHandler handler);
// Runs the command's handler; false when it has none.
bool RunCommandHandler(uint16_t commandId, HWND mainClient);

// Opens a Terminal window on COM port `comPortIndex`.
using TerminalOpener = std::function<void(HWND mainClient, uint16_t comPortIndex)>;
void SetTerminalOpener(TerminalOpener opener);
bool OpenTerminal(HWND mainClient, uint16_t comPortIndex);

// Drops every handler (the end of the application).
void ClearCommandHandlers();
