// The program from its start to its end.  OrbaMain is main(); the three
// steps below it are for tests that run the application in their own
// process (a QApplication must exist).
#pragma once

int OrbaMain(int argc, char** argv);

// Start-up before the message loop: the window system and the classes, the
// profile "ORBA.INI" of the current directory, the main window and help at
// the saved place (or the settings notebook when the profile is not
// complete), the command line; posts UM_INIT.
void StartApplication(int argc, char** argv);
// The message loop, until WM_QUIT.
int RunApplication();
// Destroys help and the main window (which logs "Exit") and ends the
// window system.
void EndApplication();
