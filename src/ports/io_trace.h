// The line trace of debug mode: "ORBA_IO.LOG" in the current directory (as
// the program's other files), the plain sequence of records "W<n>:" or
// "R<n>:" each followed by the n raw bytes, with no line ends or stamps.
// Without debug mode (orba::gDebugMode) the file is never touched.
#pragma once

#include <cstdint>

namespace orba {

inline constexpr char kIoTraceName[] = "ORBA_IO.LOG";

// Appends one record; `direction` is 'W' or 'R'.  Records of concurrent
// callers stay whole.  Failures are ignored: the trace never changes what a
// port operation returns.
void TraceIo(char direction, const void* bytes, uint32_t count);

}  // namespace orba
