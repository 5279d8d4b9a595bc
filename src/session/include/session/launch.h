// The launch program: started after a session, independent of this
// program, without a shell.
#pragma once

#include <string>
#include <vector>

// Splits an argument text into words at blanks and tabs.  Double or single
// quotes group blanks into a word and are removed ('a "b c"' gives a, b c;
// '""' gives one empty word).  An unterminated quote runs to the end.
std::vector<std::string> SplitArguments(const char* text);

// Starts `program` (found on PATH when it has no slash) with the words of
// `arguments`, in a session of its own, with stdin, stdout and stderr on
// /dev/null and this program's environment.  It is not waited for; a
// background thread collects its exit.  Returns 0, or the errno value of the
// failed start (a program that does not exist or cannot be run).
[[nodiscard]] int LaunchProgram(const char* program, const char* arguments);
