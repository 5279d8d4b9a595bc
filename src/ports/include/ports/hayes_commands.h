// HayesCommands: the command side of the virtual modem.  It takes the bytes
// the terminal or dialer sends while the modem is in command mode, echoes
// them (E1), collects "AT" command lines up to CR (S3, with backspace S5 and
// "A/" to repeat the last line), runs them and formats the result lines the
// way a modem sends them (verbose: CR LF text CR LF; numeric: code CR).
//
// It does no I/O: what a line asks of the modem beyond its own settings
// (hang up, go online, dial, answer) comes back as a ModemRequest and the
// modem reports the outcome itself.  Everything here reads outside input,
// so no byte sequence may make it misbehave (fuzz/virtual_modem).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orba {

// Result codes, numbered as modems number them in numeric mode (V0).
enum class ModemResult : uint8_t {
  kOk = 0,
  kConnect = 1,
  kNoCarrier = 3,
  kError = 4,
  kBusy = 7,
};

inline constexpr uint16_t kVirtualModemDefaultPort = 60179;

struct DialTarget {
  std::string host;
  uint16_t port = kVirtualModemDefaultPort;
};

enum class DialParse {
  kHost,         // `target` is filled
  kPhoneNumber,  // only the characters of a phone number: nothing to reach
  kInvalid,      // characters no host name has
};

// The TCP target of a dial string (the text after ATD): an optional T or P
// first, then "host:port", "[v6-address]:port" or a bare host (default
// port); blanks and commas (pauses) are dropped.  A numeric host must be a
// whole dotted IPv4 address, so a phone number is never taken for one.
DialParse ParseDialTarget(std::string_view dial, DialTarget* target);

// What a finished command line asks of the modem.
struct ModemRequest {
  bool hangUp = false;    // H, H0, Z
  bool goOnline = false;  // O: the modem answers CONNECT or NO CARRIER
  bool dial = false;      // D with a host: the modem answers when the call is up or failed
  bool answer = false;    // A: this modem never has a call to answer
  DialParse dialParse = DialParse::kHost;
  std::string dialText;   // as typed, for the log
  DialTarget target;
};

class HayesCommands {
 public:
  HayesCommands() { Reset(); }

  // Takes one byte sent in command mode; appends the echo and any result
  // to `out`.  True when a command line ended: `request` then says what it
  // asks of the modem, and when it asks for a dial or going online no
  // result has been given yet.
  bool Feed(char byte, std::string& out, ModemRequest* request);
  // A result line in the current format (verbose, numeric or quiet).
  std::string Result(ModemResult result, uint32_t rate = 0) const;
  // Factory settings: echo on, verbose results, registers at their defaults.
  void Reset();

  bool echo() const { return echo_; }
  int DialWaitMs() const { return registers_[7] * 1000; }
  // The escape character (S2) and its guard time (S12, fiftieths of a second).
  char EscapeChar() const { return static_cast<char>(registers_[2]); }
  int GuardTimeMs() const { return registers_[12] * 20; }

 private:
  enum class State { kIdle, kGotA, kInLine };
  static constexpr size_t kMaxLine = 255;

  ModemResult Execute(std::string_view line, std::string& out, ModemRequest* request,
                      bool* deferred);

  State state_ = State::kIdle;
  std::string line_;
  std::string lastLine_;
  bool overflow_ = false;
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  uint8_t registers_[32] = {};
};

}  // namespace orba
