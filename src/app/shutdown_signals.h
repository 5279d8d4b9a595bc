// SIGTERM and SIGINT (a desktop session's logout, Ctrl+C in a terminal)
// close the main frame as the user would: the layout and the profile are
// saved and "Exit" is logged.  Main thread only.
#pragma once

#include "platform/window.h"

void InstallShutdownSignals(HWND mainFrame);
void RemoveShutdownSignals();
