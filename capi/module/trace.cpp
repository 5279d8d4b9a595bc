/*
 * Builds one text line per message or call event and appends it to the trace file. Message and
 * Event put the line together without holding the lock, then hand it to Append, which does the
 * writing. The mutex guards the file name, which SetFile may change at any time, and also keeps
 * writers apart; an empty name turns tracing off.
 */
#include "trace.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

#include "capi/capi_format.h"

namespace capimod {

// Every text of a trace line is formatted into a buffer sized for its
// longest form (the longest command name, 16-bit numbers, one hex byte), so
// no snprintf here can cut one.

namespace {

const char* CommandName(uint8_t command) {
  switch (command) {
    case capi::kResetB3: return "RESET_B3";
    case capi::kConnect: return "CONNECT";
    case capi::kConnectActive: return "CONNECT_ACTIVE";
    case capi::kDisconnect: return "DISCONNECT";
    case capi::kListen: return "LISTEN";
    case capi::kInfo: return "INFO";
    case capi::kData: return "DATA";
    case capi::kSelectB2Protocol: return "SELECT_B2_PROTOCOL";
    case capi::kSelectB3Protocol: return "SELECT_B3_PROTOCOL";
    case capi::kConnectB3: return "CONNECT_B3";
    case capi::kConnectB3Active: return "CONNECT_B3_ACTIVE";
    case capi::kDisconnectB3: return "DISCONNECT_B3";
    case capi::kDataB3: return "DATA_B3";
    default: return nullptr;
  }
}

std::string Stamp() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  // localtime_r fills a local tm, so threads tracing at once do not share a buffer.
  localtime_r(&now.tv_sec, &local);
  char text[32];
  (void)snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<long>(now.tv_usec / 1000));
  return text;
}

}  // namespace

std::string MessageName(uint8_t command, uint8_t subcommand) {
  static const char* const kSubcommands[] = {"REQ", "CONF", "IND", "RESP"};
  char text[48];
  const char* name = CommandName(command);
  if (name != nullptr && subcommand < 4)
    (void)snprintf(text, sizeof text, "%s_%s", name, kSubcommands[subcommand]);
  else
    (void)snprintf(text, sizeof text, "%02X_%02X", command, subcommand);
  return text;
}

void Trace::SetFile(const std::string& file) {
  std::lock_guard lock(mutex_);
  file_ = file;
}

void Trace::Message(uint16_t applId, char direction, const uint8_t* message, size_t length, uint16_t rc) {
  {
    // The lock ends with this block because Append takes the same non-recursive mutex. The early
    // test saves the formatting when tracing is off; Append tests again, as the name may have
    // changed meanwhile.
    std::lock_guard lock(mutex_);
    if (file_.empty()) return;
  }
  std::string line = Stamp() + " appl " + std::to_string(applId) + " " + direction + " ";
  // Anything shorter than a header is shown as length and bytes alone, without reading its codes.
  // The message number is stored low byte first: 03 00 gives #3.
  if (length >= sizeof(capi::MessageHeader)) {
    char number[16];
    (void)snprintf(number, sizeof number, " #%u", message[6] | message[7] << 8);
    line += MessageName(message[4], message[5]) + number;
  }
  line += " (" + std::to_string(length) + "):";
  for (size_t i = 0; i < length; ++i) {
    char hex[4];
    (void)snprintf(hex, sizeof hex, " %02x", message[i]);
    line += hex;
  }
  if (rc != 0) {
    char code[16];
    (void)snprintf(code, sizeof code, " -> rc %04X", rc);
    line += code;
  }
  Append(line);
}

void Trace::Event(uint16_t applId, const std::string& text) {
  Append(Stamp() + " appl " + std::to_string(applId) + " - " + text);
}

void Trace::Append(const std::string& line) {
  // Held until the file is closed, so lines from different threads do not mix. Closing after each
  // line flushes it out of the process; if the file cannot be opened, the line is dropped.
  std::lock_guard lock(mutex_);
  if (file_.empty()) return;
  if (FILE* f = fopen(file_.c_str(), "a")) {
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
}

}  // namespace capimod
