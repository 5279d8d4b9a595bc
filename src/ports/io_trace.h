// The line trace of debug mode: "ORBA_IO.LOG" in the current directory (as
// the program's other files), the plain sequence of records "W<n>:" or
// "R<n>:" each followed by the n raw bytes, with no line ends or stamps.
// Without debug mode (orba::gDebugMode) the file is never touched; a new
// one gets mode 0600 (OpenTraceFile).  A port's records can be masked
// (TraceMask): the handshake hides the session passwords there.
#pragma once

#include <cstdint>

#include "fido/port_id.h"
#include "ports/line.h"

namespace orba {

inline constexpr char kIoTraceName[] = "ORBA_IO.LOG";

// Appends one record of `port`; `direction` is 'W' or 'R'.  Records
// of concurrent callers stay whole.  Failures are ignored: the trace never
// changes what a port operation returns.
void TraceIo(PortId port, char direction, const void* bytes, uint32_t count);
// The mask over the records of `port` (null: none); see Line::SetTraceMask.
void SetTraceMask(PortId port, TraceMask* mask);

}  // namespace orba
