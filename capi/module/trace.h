// The trace of the module (setting "trace"): one line per message that
// crosses an entry point and per step of a call, appended to the file as it
// happens.  Lines look like
//   14:02:31.117 appl 1 > CONNECT_REQ #3 (29): 1d 00 01 00 02 00 03 00 ...
//   14:02:31.118 appl 1 < CONNECT_CONF #3 (12): 0c 00 01 00 02 01 03 00 ...
//   14:02:31.120 appl 1 - call 0001: connecting to 127.0.0.1:24554
// ">" is a message the application put, "<" one queued for it; a put that
// was not taken ends in "-> rc 1005".  Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace capimod {

class Trace {
 public:
  void SetFile(const std::string& file);
  void Message(uint16_t applId, char direction, const uint8_t* message, size_t length, uint16_t rc = 0);
  void Event(uint16_t applId, const std::string& text);

 private:
  void Append(const std::string& line);
  std::mutex mutex_;
  std::string file_;
};

// "CONNECT_B3_CONF", or the codes in hexadecimal for a command not known.
std::string MessageName(uint8_t command, uint8_t subcommand);

}  // namespace capimod
