// The mailer commands' dialogs and session list for the main window: the
// Select Node, file and Enter Filenames dialogs owned by `owner`, the
// Sessionlist client reached with UM_QUEUE_NODE and UM_ENTRY_CHANGED, and
// the refusal beep (80 Hz, 100 ms).  Main thread only.
#pragma once

#include "platform/window.h"
#include "session/mailer_commands.h"

MailerUi MailerUiFor(HWND owner, HWND sessionlistClient);
