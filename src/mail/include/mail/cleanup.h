// CleanUpEntry: finishes or discards the files of a session entry.
//
// Main thread only, on an entry that no session uses (after UM_SESSION_END,
// or an entry that is not active).
//
//   CLEANUP_SENT     after a session: for every file with sent = 1, the
//                    netmail messages it carries are marked Sent (or deleted
//                    when they have KillSent), the file is cut to zero length
//                    (flag 2) and/or deleted (flag 4), and it leaves the list.
//   CLEANUP_DISCARD  when the entry is dropped: every file with flag 1 (built
//                    by the system) is deleted when it has flag 4 and leaves
//                    the list; messages are never marked.
//
// A message is found under the name it has in the netmail folder ("12.msg"
// as well as "12.MSG").  The list is closed up without gaps.  Failures to open a message or a file
// to cut raise ErrorBox("Cannot open file for cleanup %s"); the rest goes on.
#pragma once

#include "fido/session_records.h"

inline constexpr int CLEANUP_SENT = 1;
inline constexpr int CLEANUP_DISCARD = 2;

// Returns 1 when the entry's file list is empty afterwards, else 0.
int CleanUpEntry(SessionEntry* entry, int mode);
