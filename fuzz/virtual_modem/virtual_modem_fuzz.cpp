// The virtual modem's command side takes whatever the terminal or a dial
// string sends.  Any byte sequence must be answered without a crash, with
// output bounded by the longest command line, and every dial it asks for
// must name a host of host-name characters only.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ports/hayes_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orba::HayesCommands modem;
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    orba::ModemRequest request;
    size_t before = out.size();
    if (modem.Feed(static_cast<char>(data[i]), out, &request) && request.dial &&
        request.dialParse == orba::DialParse::kHost) {
      for (char c : request.target.host)
        if (!isalnum(static_cast<unsigned char>(c)) && !strchr(".-_:", c)) abort();
      if (request.target.port == 0) abort();
    }
    // No byte makes more than the longest command line can answer (255
    // commands of at most one info line each, "A/" included).
    if (out.size() - before > 255 * 32 + 64) abort();
    if (out.size() > 4096) out.clear();
  }
  orba::DialTarget target;
  orba::ParseDialTarget(std::string(reinterpret_cast<const char*>(data), size), &target);
  return 0;
}
