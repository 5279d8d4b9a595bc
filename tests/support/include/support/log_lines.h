// Reading the program's log file back: its lines, and a line's message
// without the time stamp.
#pragma once

#include <string>
#include <vector>

namespace orba::test {

// The lines without their CR LF; a last line without CR LF is kept as it
// is, so a torn line shows.
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The message of a log line: what follows "dd.mm.yyyy hh:mm:ss ".
inline std::string LogMessage(const std::string& line) { return line.size() >= 20 ? line.substr(20) : line; }

}  // namespace orba::test
