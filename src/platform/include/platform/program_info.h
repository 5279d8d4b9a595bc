// --help and --version, answered alike by every program of Orba: on
// standard output, with exit status 0, before anything is opened, read or
// started (no window, no profile, no port).
#pragma once

namespace orba {

// The version of Orba, as the build gives it ("1.0").
const char* OrbaVersion();

// True when the command line asks for help or the version: an argument
// "--help" or "--version" before any "--".  It prints `help` (the usage and
// what the program does) or "<program> (Orba) <version>"; the caller then
// ends with status 0.
bool AnswerHelpOrVersion(int argc, char** argv, const char* program, const char* help);

}  // namespace orba
