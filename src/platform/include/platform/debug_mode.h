// The debug flag: set by the command-line word DEBUG; switches on the trace
// files ("ORBA_IO.LOG", "ZMODEM.LOG").  Set before any worker starts.
#pragma once

#include <atomic>

namespace orba {
inline std::atomic<bool> gDebugMode{false};
}
