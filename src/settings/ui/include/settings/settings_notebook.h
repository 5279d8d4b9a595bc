// The Settings notebook: the modal dialog in which the sysop edits the whole
// configuration, twelve pages in one notebook.  A thread of its own fills
// the pages from the records; closing the dialog reads every page back into
// the records, warns about missing paths and writes the profile "ORBA.INI"
// in the current directory.  Closing it before every page was filled keeps
// the records and the file as they were.
//
// Main thread only, while no port is in use and no worker reads the records
// (the caller closes the ports before and opens them after).
#pragma once

#include <functional>
#include <stop_token>

#include "platform/window.h"

namespace orba::settings {

// Runs the notebook modally and returns when the user has closed it.
// Registers the templates on first use.
void RunSettingsNotebook(HWND owner);

// For tests, which reach the notebook through SetModalDialogHook.
// The page window of dialog `dialogId` (1100 ... 2300) of an open notebook.
HWND NotebookPage(HWND notebook, USHORT dialogId);
// Whether the fill thread has filled every page.
bool NotebookFilled(HWND notebook);
// Runs on the fill thread before it fills anything; a test holds the thread
// here to close the notebook while it is still filling.
void SetFillThreadHook(std::function<void(std::stop_token)> hook);

}  // namespace orba::settings
