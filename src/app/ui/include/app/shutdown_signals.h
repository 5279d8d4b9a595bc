// SIGTERM and SIGINT (a desktop session's logout, Ctrl+C in a terminal)
// close the main frame as the user would: the layout and the profile are
// saved and "Exit" is logged.  Main thread only.
#pragma once

#include "platform/window.h"

// Catches the signals from the start of main(), so that one that comes
// early waits for the main window instead of killing the program.
void InstallShutdownSignals();
// Closes `mainFrame` for every signal caught, also for one caught before.
void WatchShutdownSignals(HWND mainFrame);
void RemoveShutdownSignals();
