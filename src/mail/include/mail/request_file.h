// File requests: an entry's request file "<net><node>.REQ" (net and node as
// four upper-case hex digits), one requested name per line ended by
// "\r\n", only ever appended to.  Main thread only.
//
// Each entry has a request file of its own, so that one entry's clean-up or
// Delete never takes another's requests: 1:234/56 and 2:234/56 both name
// theirs 00EA0038.REQ, and a node queued while its entry is active gets a
// second entry.  The first such file is "<tempPath><net><node>.REQ"; while
// that one belongs to another entry, a new one goes into a folder of its
// own, "<tempPath>ORBAREQ.xxxxxx/", which goes when the file is deleted.
// The remote sees the file's name alone, so it is the same either way.
//
// A requested name is only ever written as a line of text: it never becomes
// a path that is opened or created.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fido/session_records.h"

// After-send actions of a request file: built by the system, deleted once sent.
inline constexpr uint16_t REQUEST_FILE_FLAGS = FILE_REMOVE_WHEN_DISCARDED | FILE_DELETE_WHEN_DONE;

// "<net><node>.REQ" of the node.
std::string RequestFileName(const FidoAddress& node);
// The path of the entry's request file on its list, or "" when it has none.
std::string EntryRequestFile(const SessionEntry& entry);

// Appends every non-empty line of `text` (lines end at CR or LF) to the
// entry's request file (made first when the entry has none) and puts the
// file on the entry's list.  Returns the file's index, or -1 when nothing
// was written, the file could not be made or opened (ErrorBox "Cannot open
// file %s") or the list is full.
int16_t AppendRequest(SessionEntry* entry, std::string_view text);

// After a request file at `path` was deleted: removes the folder of its own
// that it was given, if it had one.
void RemoveRequestFolder(const char* path);
