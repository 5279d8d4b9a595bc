// The debug flag: set by the command-line word DEBUG; switches on the trace
// files ("ORBA_IO.LOG", "ZMODEM.LOG").  Set before any worker starts.
#pragma once

#include <fcntl.h>

#include <atomic>

namespace orba {
inline std::atomic<bool> gDebugMode{false};

// Opens trace file `name` for appending; a new one gets mode 0600, as the
// profile does: what goes over a line is private.  A descriptor, or -1.
inline int OpenTraceFile(const char* name) {
  return open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}
}  // namespace orba
