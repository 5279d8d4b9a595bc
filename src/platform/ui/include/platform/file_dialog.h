// The standard file dialog in its open mode.  Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"

// Asks for existing files (several when `multiple`), centred on `owner`.
// Returns FALSE when the user cancels; else the fully qualified names.
BOOL WinFileDlgOpen(HWND owner, bool multiple, std::vector<std::string>* files);

// For tests: answers the dialog instead of showing it (return FALSE to
// cancel).  Empty to remove.
void SetFileDialogHook(std::function<BOOL(HWND owner, std::vector<std::string>* files)> hook);
