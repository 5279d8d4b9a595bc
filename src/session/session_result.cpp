/*
 * Turns a packed session result into log text. The phase part picks the wording and the table for
 * the reason part, since the same number differs by phase: 101 is "negative resultcode" for a
 * dial, "no protocol" for a handshake and "abort" for a transfer. Session durations are formatted
 * here too.
 */
#include "session/session_result.h"

#include <cstdio>

#include "platform/fixed_text.h"

namespace {

const char* DialReason(uint16_t reason) {
  switch (reason) {
    case 100: return "positive result code!!!";
    case 101: return "negative resultcode";
    case 102: return "timeout";
    case 103: return "unknown resultcode";
    default: return "very unknown error";
  }
}

const char* HandshakeReason(uint16_t reason) {
  switch (reason) {
    case 101: return "no protocol";
    case 102: return "timeout";
    case 103: return "error";
    case 104: return "abort";
    case 105: return "carrier lost";
    default: return "very unknown error";
  }
}

const char* TransferReason(uint16_t reason) {
  switch (reason) {
    case 101: return "abort";
    case 102: return "carrier lost";
    default: return "very unknown error";
  }
}

// SessionController sets these reasons itself in Start and Close; they are not reported by a
// phase.
const char* AbortReason(uint16_t reason) {
  switch (reason) {
    case REASON_BY_USER: return "by user";
    case REASON_NOT_CM: return "not a CM-node";
    case REASON_POINT: return "points are undialable";
    default: return "very unknown error";
  }
}

}  // namespace

std::string SessionResultText(uint32_t result) {
  uint16_t reason = ResultReason(result);
  switch (ResultPhase(result)) {
    case PHASE_OK: return "OK";
    case PHASE_DIAL: return std::string("Dial failed: ") + DialReason(reason);
    case PHASE_HANDSHAKE: return std::string("Session handshake failed: ") + HandshakeReason(reason);
    case PHASE_TRANSFER: return std::string("Zmodem transfer failed: ") + TransferReason(reason);
    case PHASE_ABORTED: return std::string("Session aborted: ") + AbortReason(reason);
    default: return "very unknown error";
  }
}

// Minutes are not carried into hours: 125 gives "02:05" and 3700 gives "61:40".
std::string FormatDuration(int64_t seconds) {
  if (seconds < 0) seconds = 0;  // the clock was set back during the session
  char text[32];
  orba::FormatText(text, "%02lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
  return text;
}
