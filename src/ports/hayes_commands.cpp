/*
 * Turns the bytes of a modem's command mode into changed settings, answer text and a request for
 * the caller. Feed gathers a line byte by byte, keeps it in lastLine_ and gives it to Execute,
 * which walks it command by command and passes the text after D to ParseDialTarget. The registers
 * and the echo, verbose and quiet flags are shared: Execute changes them while Feed and Result
 * read them, so a new setting already shapes the answer to its own line. For a dial or O no result
 * is written here; the caller produces it later through Result.
 */
#include "ports/hayes_commands.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/fixed_text.h"

namespace orba {

namespace {

// Indexed by S-register number; Reset clears registers 13 to 31, which have no entry here.
constexpr uint8_t kDefaultRegisters[13] = {0, 0, '+', '\r', '\n', '\b', 2, 50, 2, 6, 14, 95, 50};

// Indexed by the numeric value of ModemResult, so the empty entries must stay to keep BUSY at 7.
constexpr const char* kResultTexts[] = {"OK", "CONNECT", "RING", "NO CARRIER", "ERROR",
                                        "", "", "BUSY"};

bool IsPhoneChar(char c) {
  return isdigit(static_cast<unsigned char>(c)) || c == '-' || c == 'W' || c == 'w' ||
         c == '(' || c == ')' || c == '*' || c == '#';
}

bool IsHostChar(char c) {
  return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

bool AllOf(std::string_view s, bool (*pred)(char)) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

bool ParsePort(std::string_view s, uint16_t* port) {
  // Five digits at most keep the sum at 99999 or less, so it cannot overflow before the range
  // check.
  if (s.empty() || s.size() > 5) return false;
  unsigned value = 0;
  for (char c : s) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Reads an optional decimal argument of at most three digits (0..255).
bool ReadNumber(std::string_view line, size_t* i, int* value, int fallback) {
  *value = fallback;
  size_t start = *i;
  int n = 0;
  while (*i < line.size() && isdigit(static_cast<unsigned char>(line[*i])) && *i - start < 3)
    n = n * 10 + (line[(*i)++] - '0');
  // No digit at all is not an error: the fallback stands, so "E" means the same as "E0".
  if (*i == start) return true;
  // A fourth digit fails the command; otherwise "1234" would be read as 123 followed by a command
  // "4".
  if (*i < line.size() && isdigit(static_cast<unsigned char>(line[*i]))) return false;
  *value = n;
  return n <= 255;
}

}  // namespace

DialParse ParseDialTarget(std::string_view dial, DialTarget* target) {
  std::string s;
  size_t i = 0;
  while (i < dial.size() && dial[i] == ' ') ++i;
  if (i < dial.size() && strchr("TtPp", dial[i])) ++i;  // tone or pulse
  for (; i < dial.size(); ++i)
    if (dial[i] != ' ' && dial[i] != ',') s += dial[i];
  if (s.empty()) return DialParse::kInvalid;
  // Must come before the host checks: "5551234" would there count as numeric, fail as an IPv4
  // address and end as kInvalid.
  if (AllOf(s, IsPhoneChar)) return DialParse::kPhoneNumber;

  std::string host;
  uint16_t port = kVirtualModemDefaultPort;
  if (s.front() == '[') {
    size_t close = s.find(']');
    if (close == std::string::npos) return DialParse::kInvalid;
    // "[::1]:23" gives host "::1" and leaves ":23" as the rest; an empty rest keeps the default
    // port.
    host = s.substr(1, close - 1);
    std::string_view rest = std::string_view(s).substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !ParsePort(rest.substr(1), &port)))
      return DialParse::kInvalid;
    in6_addr v6;
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return DialParse::kInvalid;
  } else {
    size_t colon = s.find(':');
    host = s.substr(0, colon);
    // The split is at the first colon, so an IPv6 address without brackets fails here, its
    // remainder being no port number.
    if (colon != std::string::npos && !ParsePort(std::string_view(s).substr(colon + 1), &port))
      return DialParse::kInvalid;
    if (host.empty() || host.size() > 253 || !AllOf(host, IsHostChar)) return DialParse::kInvalid;
    bool numeric = host.find_first_not_of("0123456789.") == std::string::npos;
    in_addr v4;
    if (numeric && inet_pton(AF_INET, host.c_str(), &v4) != 1) return DialParse::kInvalid;
  }
  // The target is written only once everything has passed; the other outcomes leave it as it was.
  target->host = host;
  target->port = port;
  return DialParse::kHost;
}

// Leaves state_, line_ and lastLine_ alone. Execute calls this while it is still reading a view of
// lastLine_, so that string must not change here.
void HayesCommands::Reset() {
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  memset(registers_, 0, sizeof registers_);
  memcpy(registers_, kDefaultRegisters, sizeof kDefaultRegisters);
}

// With the default registers, kConnect at rate 2400 gives CR LF "CONNECT 2400" CR LF; in numeric
// form it is "1" and CR, without the rate.
std::string HayesCommands::Result(ModemResult result, uint32_t rate) const {
  if (quiet_) return {};
  const char cr = static_cast<char>(registers_[3]);
  const char lf = static_cast<char>(registers_[4]);
  auto code = static_cast<unsigned>(result);
  if (!verbose_) return std::to_string(code) + cr;
  std::string text = kResultTexts[code];
  if (result == ModemResult::kConnect && rate > 0) text += " " + std::to_string(rate);
  return std::string{cr, lf} + text + cr + lf;
}

bool HayesCommands::Feed(char byte, std::string& out, ModemRequest* request) {
  // The echo comes before the byte is acted on, so the CR that ends "ATE0" is still echoed.
  if (echo_) out += byte;
  const char upper = static_cast<char>(toupper(static_cast<unsigned char>(byte)));
  switch (state_) {
    case State::kIdle:
      if (upper == 'A') state_ = State::kGotA;
      return false;
    case State::kGotA:
      if (upper == 'T') {
        state_ = State::kInLine;
        line_.clear();
        overflow_ = false;
        return false;
      }
      if (byte == '/') break;  // "A/" runs the last line again at once
      // A repeated A keeps waiting for the T, so "AAT" still opens a line.
      if (upper != 'A') state_ = State::kIdle;
      return false;
    case State::kInLine:
      if (byte == static_cast<char>(registers_[5])) {
        if (!line_.empty()) line_.pop_back();
        return false;
      }
      if (byte != static_cast<char>(registers_[3])) {
        // Other control characters are dropped; this test has to follow those for S5 and S3, which
        // are normally control characters themselves.
        if (static_cast<unsigned char>(byte) < 0x20) return false;
        if (line_.size() < kMaxLine) line_ += byte;
        else overflow_ = true;
        return false;
      }
      if (!overflow_) lastLine_ = line_;  // a cut line is never run, not even by "A/"
      break;
  }
  state_ = State::kIdle;
  *request = ModemRequest{};
  bool deferred = false;
  // "A/" arrives here with lastLine_ unchanged; before any line has been run it is empty and
  // answers OK.
  ModemResult result = overflow_ ? ModemResult::kError : Execute(lastLine_, out, request, &deferred);
  overflow_ = false;
  if (!deferred) out += Result(result);
  return true;
}

// Commands take effect as they are read and are not undone: "E0" followed by an unknown letter
// turns echo off and still answers ERROR.
ModemResult HayesCommands::Execute(std::string_view line, std::string& out, ModemRequest* request,
                                   bool* deferred) {
  size_t i = 0;
  int n = 0;
  while (i < line.size()) {
    const char c = static_cast<char>(toupper(static_cast<unsigned char>(line[i++])));
    switch (c) {
      case ' ':
        break;
      case 'D': {
        std::string_view dial = line.substr(i);
        // Text from a semicolon on is ignored, and D ends the line in any case.
        dial = dial.substr(0, dial.find(';'));
        request->dialText = dial;
        request->dialParse = ParseDialTarget(dial, &request->target);
        // A phone number passes as well, with request->target unfilled, so the caller has to look
        // at dialParse before using the target.
        if (request->dialParse == DialParse::kInvalid) return ModemResult::kError;
        request->dial = true;
        *deferred = true;
        return ModemResult::kOk;
      }
      case 'E':
      case 'V':
      case 'Q':
        if (!ReadNumber(line, &i, &n, 0) || n > 1) return ModemResult::kError;
        (c == 'E' ? echo_ : c == 'V' ? verbose_ : quiet_) = n == 1;
        break;
      case 'H':
        if (!ReadNumber(line, &i, &n, 0) || n > 1) return ModemResult::kError;
        if (n == 0) request->hangUp = true;
        break;
      case 'Z':
        if (!ReadNumber(line, &i, &n, 0)) return ModemResult::kError;
        Reset();
        request->hangUp = true;
        break;
      case 'O':
        if (!ReadNumber(line, &i, &n, 0)) return ModemResult::kError;
        request->goOnline = true;
        *deferred = true;
        return ModemResult::kOk;
      case 'A':
        request->answer = true;
        return ModemResult::kNoCarrier;
      case 'I':
        if (!ReadNumber(line, &i, &n, 0)) return ModemResult::kError;
        out += "\r\nOrba virtual modem (TCP)\r\n";
        break;
      case 'S': {
        int reg = 0;
        // The fallback of -1 tells a bare "S" from "S0", the limit of 32 keeps reg inside
        // registers_, and "S7" with nothing after it is an error.
        if (!ReadNumber(line, &i, &reg, -1) || reg < 0 || reg >= 32 || i >= line.size())
          return ModemResult::kError;
        if (line[i] == '?') {
          ++i;
          char text[16];
          FormatText(text, "\r\n%03d\r\n", registers_[reg]);
          out += text;
        } else if (line[i] == '=') {
          ++i;
          if (!ReadNumber(line, &i, &n, 0)) return ModemResult::kError;
          registers_[reg] = static_cast<uint8_t>(n);
        } else {
          return ModemResult::kError;
        }
        break;
      }
      case '&':
      case '\\':
      case '%': {
        // Settings of real modems that mean nothing over TCP are taken.
        static constexpr const char* kKnown[] = {"CDFGKMQRSTVWY", "GJKNQV", "CE"};
        const char* known = kKnown[c == '&' ? 0 : c == '\\' ? 1 : 2];
        if (i >= line.size()) return ModemResult::kError;
        const char which = static_cast<char>(toupper(static_cast<unsigned char>(line[i++])));
        // strchr also finds the terminating zero of the list, so a NUL byte in the line needs its
        // own test.
        if (!strchr(known, which) || which == '\0') return ModemResult::kError;
        if (!ReadNumber(line, &i, &n, 0)) return ModemResult::kError;
        // Unlike Z, this restores the settings without asking for a hang-up.
        if (c == '&' && which == 'F') Reset();
        break;
      }
      case 'B': case 'C': case 'L': case 'M': case 'N': case 'P': case 'T':
      case 'W': case 'X': case 'Y':
        // Line, speaker and dialling options of a real modem: accepted.
        if (!ReadNumber(line, &i, &n, 0)) return ModemResult::kError;
        break;
      default:
        return ModemResult::kError;
    }
  }
  return ModemResult::kOk;
}

}  // namespace orba
