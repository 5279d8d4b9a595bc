// The module's settings and its directory of numbers (README.md).
//
// The settings file is the one named by ORBA_CAPI_CONFIG, else capi.conf in
// the current folder; without it every setting keeps its default.  The
// directory file maps a called number to the host and port that answer it.
// Both are read again at every registration and every connect request, so
// an edit takes effect with the next call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace capimod {

inline constexpr char kDefaultPort[] = "60179";

struct Settings {
  std::string directory;            // the directory file
  uint32_t paceBitsPerSecond = 64000;  // 0 = as fast as TCP carries it
  uint16_t refuseInfo = 0;          // nonzero: every CONNECT_REQ is confirmed with it
  uint16_t refuseB3Info = 0;        // nonzero: every CONNECT_B3_REQ is confirmed with it
  uint16_t dropReason = 0;          // nonzero: the far end clears every call with it
  int64_t dropAfterBytes = -1;      // -1: before the call comes up; else once that many bytes crossed
  std::string listen;               // "address:port" where incoming calls arrive; empty = none
  std::string trace;                // the trace file; empty = no trace
};

// False with *error ("file:line: what is wrong") when the file has a bad
// line; *settings is then left as it was.
bool LoadSettings(Settings* settings, std::string* error);

struct Destination {
  std::string host;
  std::string port;
};

// "host:port", "[v6-address]:port" or "host" (port 60179).
bool ParseDestination(std::string_view text, Destination* destination);

enum class LookUp { kFound, kNotListed, kBadFile };

// The first line of the directory whose number has the digits `digits`
// ("*" stands for any number).
LookUp LookUpNumber(const std::string& directoryFile, std::string_view digits,
                    Destination* destination, std::string* error);

}  // namespace capimod
