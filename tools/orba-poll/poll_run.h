// orba-poll's run: the profile of the current folder, the log to standard
// output and the log file, the ports, the session list with its scheduler
// and its calls on the console loop (the same engine as orba's windows,
// without Qt and without a display), the poll queued with status 'E', and
// the loop until the poll is over.  Main thread only.
#pragma once

#include "poll_arguments.h"

// Exit codes.
inline constexpr int kPollOk = 0;      // the last session ended OK
inline constexpr int kPollFailed = 1;  // it did not (or none ran)
inline constexpr int kPollUnusable = 2;  // bad arguments or an unusable profile

// Runs the poll in the current folder; `files` are absolute paths.
// Messages about unusable input go to standard error.
int RunPoll(const PollArguments& args);
