// File requests: the node's request file "<tempPath><net><node>.REQ" (net
// and node as four upper-case hex digits), one requested name per line
// ended by "\r\n", only ever appended to.  Main thread only.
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

std::string RequestFilePath(const FidoAddress& node);

// Appends every non-empty line of `text` (lines end at CR or LF) to the
// entry's request file and puts the file on the entry's list.  Returns the
// file's index, or -1 when nothing was written, the file could not be
// opened (ErrorBox "Cannot open file %s") or the list is full.
int16_t AppendRequest(SessionEntry* entry, std::string_view text);
