// Connects the main window's commands to the modules that do their work
// (the handlers of commands.h).  Called once at start-up.
#pragma once

void ConnectCommands();
