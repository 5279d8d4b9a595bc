// The Select Node dialog (template 500) and the Enter Filenames dialog
// (template 600).  Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/window.h"
#include "session/session_list.h"

// Registers templates 500 and 600.
void RegisterNodeDialogs();

// Runs Select Node modally: the user searches the nodelist by sysop name or
// address and picks a node.  Fills `request` (address and the status of the
// radio buttons) and returns true on a choice, false when cancelled.
bool RunSelectNode(HWND owner, QueueRequest* request);

// Runs Enter Filenames modally: the typed names (at most 99 characters),
// or nothing when cancelled.
std::optional<std::string> RunEnterFilenames(HWND owner);
