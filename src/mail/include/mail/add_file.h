// AddFileToEntry: the one way to put a file on a session entry's list.
// Main thread only (the entry belongs to the session list).
#pragma once

#include <cstdint>

#include "fido/session_records.h"

// Puts `path` on the entry's file list with the after-send `flags`: into the
// place that already holds the same path (case counts; its size is read
// again) or into the first free place.  The file's message numbers are left
// as they are; `sent` becomes 0.  Returns the index (0 to 19), or -1 when the
// list is full or the path names no existing file; the entry is then
// unchanged.
[[nodiscard]] int16_t AddFileToEntry(SessionEntry* entry, const char* path, uint16_t flags);
