// Appending a line to a multi-line field (the log window, the phase windows'
// status fields).  Main thread only.
#pragma once

#include "platform/window.h"

// At most 10000 characters are kept: beyond that, everything before the
// line that holds character 5000 is cut.
inline constexpr long kFieldKeepLimit = 10000;
inline constexpr long kFieldCutAt = 5000;
inline constexpr unsigned kFieldLineLimit = 499;

// Appends at most the first 499 characters of `text` and a line feed at the
// end of the field, puts the cursor there (the field scrolls to the last
// line), and trims the field.  Returns the field's length, or the cut
// position when it was trimmed; -1 for a window that is no multi-line field.
long AppendToField(HWND field, const char* text);
