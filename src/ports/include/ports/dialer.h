// The dial phase's work on a line: initialise the modem, send the dial
// string from a second thread, and sort the modem's answer lines with the
// profile's three result lists until one decides or the dial time-out ends
// the wait.
//
// Runs on the dial worker (any thread but the main thread); every wait sees
// the worker's stop within about 100 ms, and a stopped dial returns at once
// (DIAL_STOPPED) without reporting anything further.  The polls, the "~"
// pauses and the time-out are measured on the clock the caller gives
// (platform/clock.h), so a test moves the time itself.
#pragma once

#include <cstddef>
#include <string>

#include "config/records.h"
#include "fido/port_id.h"
#include "fido/session_records.h"
#include "platform/clock.h"
#include "platform/pm_types.h"

// Dial results.
inline constexpr int DIAL_CONNECT = 100;   // a line of the positive list
inline constexpr int DIAL_NEGATIVE = 101;  // a line of the negative list
inline constexpr int DIAL_TIMEOUT = 102;   // no deciding line within the dial time-out
inline constexpr int DIAL_UNKNOWN = 103;   // a line in none of the lists
inline constexpr int DIAL_STOPPED = -1;    // the worker was asked to stop

// The Dial window's messages (ports/dial_window.h): UM_DIAL_START to it with
// the DialArea; UM_DIAL_DONE from it to the Session window with the result.
inline constexpr ULONG UM_DIAL_DONE = WM_USER + 9;
inline constexpr ULONG UM_DIAL_START = WM_USER + 14;

inline constexpr size_t kDialStringLimit = 96;
inline constexpr size_t kDialLineSize = 100;
inline constexpr int kDialPollMs = 500;

// 1 when `line` matches an entry of the list, else 0.  The list ends at its
// first empty entry; an entry ending in "*" matches every line that begins
// with the entry's other characters ("*" alone matches every line); any
// other entry only the equal line.  Case counts.
int ResultCodeInList(const char* line, const ResultText* list);

// Prefix, phone and suffix joined, cut to kDialStringLimit characters; the
// phone loses "|", "~" and control characters, so it adds no modem command.
std::string BuildDialString(const ModemProfile& modem, const char* phone);

// Where the dial's progress texts go (the Dial window's status field).
class DialReporter {
 public:
  virtual ~DialReporter() = default;
  virtual void StatusText(const char* text) = 0;
};

// Dials `phone` on a COM port with the port's modem profile
// (gConfig.modems[port.profile]).  The deciding line (or the partial line
// of a time-out) goes into resultText, cut to resultSize - 1 characters.
[[nodiscard]] int RunComDial(PortId port, const char* phone, DialReporter& reporter, char* resultText,
                             size_t resultSize, orba::Clock& clock);

// The digits of a phone number, in their order (what an ISDN dial calls).
std::string IsdnDigits(const char* phone);

// Sets up an ISDN call to `phone`'s digits on an ISDN port with the port's
// ISDN profile (gConfig.isdnProfiles[port.profile]): the listen request,
// the D-channel connection, the B2 and B3 protocols, the B3 connection,
// waiting at most the profile's dial time-out for each connection (on
// gCapi.clock, the time of every CAPI wait).  DIAL_CONNECT with
// "B-channel connected (64000)" in resultText, or DIAL_NEGATIVE with the
// failed step and its value there ("D-Connect failed (%04X)", "Select B2
// failed (%04X)", "Select B3 failed (%04X)", "Connect B3 failed (%04X)";
// 0001 is a time-out).  Only the steps that succeeded are reported as
// status texts.
[[nodiscard]] int RunIsdnDial(PortId port, const char* phone, DialReporter& reporter, char* resultText,
                              size_t resultSize);

// The dial of a session: `area`'s phone on `area`'s port, by the port's
// kind; the result of the dial, its deciding text in area.resultText.
int RunDial(DialArea& area, DialReporter& reporter, orba::Clock& clock);
