// Session result codes and their texts.
//
// Every phase ends with 100 for success or a failure reason.  A session's
// result carries the reason in the high 16 bits and the phase code in the
// low 16 bits (100 with reason 0 for a complete session).
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint16_t PHASE_OK = 100;  // a phase's success, and the complete session
inline constexpr uint16_t PHASE_DIAL = 101;
inline constexpr uint16_t PHASE_HANDSHAKE = 102;
inline constexpr uint16_t PHASE_TRANSFER = 103;
inline constexpr uint16_t PHASE_ABORTED = 104;

// Reasons of an aborted session (phase 104).
inline constexpr uint16_t REASON_BY_USER = 106;
inline constexpr uint16_t REASON_NOT_CM = 107;
inline constexpr uint16_t REASON_POINT = 108;

inline constexpr uint32_t MakeSessionResult(uint16_t reason, uint16_t phase) {
  return (static_cast<uint32_t>(reason) << 16) | phase;
}
inline constexpr uint16_t ResultPhase(uint32_t result) { return static_cast<uint16_t>(result & 0xFFFF); }
inline constexpr uint16_t ResultReason(uint32_t result) { return static_cast<uint16_t>(result >> 16); }

// The result text of the session-end line ("OK", "Dial failed: timeout", ...).
std::string SessionResultText(uint32_t result);

// Whole minutes and the remaining seconds, "%02d:%02d" ("120:05").
std::string FormatDuration(int64_t seconds);
