// The drop of a name onto an entry, which adds a file or requests a name
// (the request file itself: mail/request_file.h).  Main thread only.
#pragma once

#include "fido/session_records.h"
#include "mail/request_file.h"

// A dropped name: a directory is ignored; an existing file is added with
// flags 0 ("Adding %s for ..."); a name that does not exist is requested
// ("Request %s from ..."), cut at the first control character so that it
// stays one line.
void AddDroppedName(SessionEntry* entry, const char* name);
