// The Sessionlist's column texts of an entry.
#pragma once

#include "fido/session_records.h"

// Rebuilds every column text of the entry from its fields: status, node
// address with the point, last call in local time ("not yet" when never
// called; followed by "(why)" when the scheduler can never call the entry,
// WhyNeverCalled), tries, number of files and the sum of their sizes, and the
// message numbers of all files ("12,15").
void BuildColumnTexts(SessionEntry* entry);
