// The drop of a name onto an entry, which adds a file or requests a name
// (the request file itself: mail/request_file.h).  Main thread only.
#pragma once

#include "fido/session_records.h"
#include "mail/request_file.h"

// A dropped name: a directory is ignored; an existing file is added with
// flags 0 ("Adding %s for ..."), or named by AddUserFile's log line when it
// does not fit; a name that does not exist is requested ("Request %s from
// ..."), cut at the first control character so that it stays one line.
void AddDroppedName(SessionEntry* entry, const char* name);

// Puts a file the user chose on the entry with flags 0, as AddFileToEntry
// does; one that cannot go on the list (it is full, or the name is no file
// that can be sent) is logged, so that no chosen file is left out unseen.
// The index, or -1.
int16_t AddUserFile(SessionEntry* entry, const char* path);
