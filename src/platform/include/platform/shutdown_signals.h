// SIGTERM and SIGINT (a desktop session's logout, Ctrl+C in a terminal) end
// a program as its user would end it.  The handler only writes a byte into a
// pipe; the main thread's loop watches the pipe's reading end and ends what
// runs there, where that is safe: the window layer closes the main frame
// (app/shutdown_signals.h), the console loop calls what the program gave
// (ConsoleLoop::WatchDescriptor).
#pragma once

namespace orba {

// Catches the signals from the start of main(), so that one that comes
// early waits for the loop instead of killing the program.
void InstallShutdownSignals();
// The pipe's reading end (-1 before InstallShutdownSignals).
int ShutdownSignalDescriptor();
// Reads what the pipe holds; true when a signal had come.
bool TakeShutdownSignals();
// The signals' default handling again, and the pipe closed.
void RemoveShutdownSignals();

}  // namespace orba
