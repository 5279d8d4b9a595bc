// The window layer's side of the shutdown signals (platform/
// shutdown_signals.h): SIGTERM and SIGINT close the main frame as the user
// would, so the layout and the profile are saved and "Exit" is logged.
// Main thread only.
#pragma once

#include "platform/shutdown_signals.h"
#include "platform/window.h"

// Closes `mainFrame` for every signal caught, also for one caught before.
void WatchShutdownSignals(HWND mainFrame);
// Stops watching; the signals' default handling again.
void EndShutdownSignals();
