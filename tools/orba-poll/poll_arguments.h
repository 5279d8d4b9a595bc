// The command line of orba-poll:
//   orba-poll [--dir DIR] [--debug] [--once] [--scan] [--request NAME]... ADDRESS [FILE...]
// Qt-free.
#pragma once

#include <string>
#include <vector>

struct PollArguments {
  std::string dir = ".";  // where ORBA.INI is; the program works there
  bool debug = false;     // the trace files, as orba's DEBUG
  bool once = false;      // end after the first session instead of redialling
  bool scan = false;      // run the netmail scan before the poll
  std::vector<std::string> requests;  // names to request from the node
  std::string address;    // as typed; parsed once the profile is read
  std::vector<std::string> files;     // to send, as typed
};

// Fills `args`; false with `error` saying what is wrong.  "--" ends the
// options; "-h"/"--help" is reported as an error with an empty text.
bool ParsePollArguments(int argc, char** argv, PollArguments* args, std::string* error);

// True when `text` is a complete node or point address ("Z:N/F", "N/F",
// "F" and each with ".P"; no wildcards, every number 0 to 32767).
bool IsNodeAddressText(const std::string& text);

inline constexpr const char* kPollUsage =
    "usage: orba-poll [--dir DIR] [--debug] [--once] [--scan] [--request NAME]... ADDRESS [FILE...]\n";
