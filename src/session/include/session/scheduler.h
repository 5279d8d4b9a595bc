// The call scheduler's decisions: which profile and port serve a due entry,
// and how many calls the profile allows.  Reads the Modem and ISDN profiles
// and the port tables of gConfig; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "fido/session_records.h"

// True when `modemType` is among the profile's modem types (the list ends
// at a value above 255, or after 20 values).
bool ProfileServesModemType(const int16_t (&modemTypes)[20], uint8_t modemType);

// Finds the port for an entry with status 'W' or 'E': the Modem profiles in
// table order with the COM ports, then the ISDN profiles with the ISDN
// ports.  A profile serves the entry when it lists the node's modem type and
// its dial interval is less than the seconds since the entry's last call
// (always for an entry never called), or the entry is 'E'.  Its port codes
// are tried in order, for each the ports in table order; the first free port
// with that codename is taken.  An entry whose node has no phone number (a
// node the nodelist does not know) is never due.
// Fills `port` and returns true when a port was found; changes nothing.
[[nodiscard]] bool FindPortForEntry(const SessionEntry& entry, int64_t now, PortId* port);

// Why the scheduler can never call the entry as things are, or "" when it
// can (now or once its interval has passed and a port is free): the node
// is not in the nodelist, it has no phone number, no Modem or ISDN profile
// serves its modem type, or no port of those profiles can be opened.
std::string WhyNeverCalled(const SessionEntry& entry);

// One walk of the scheduler over the list: FindPortForEntry and
// WhyNeverCalled with the same answers, with what depends on the node's
// modem type alone worked out once per type.  The tables must not change
// during the pass but through a session started (PortsChanged).
class SchedulerPass {
 public:
  explicit SchedulerPass(int64_t now) : now_(now) {}
  [[nodiscard]] bool FindPort(const SessionEntry& entry, PortId* port);
  const std::string& WhyNeverCalled(const SessionEntry& entry);
  // A port was taken and a session started: everything is worked out again.
  void PortsChanged();

 private:
  struct TypeFacts {
    bool reasonKnown = false;
    std::string reason;
    bool freeKnown = false;
    bool anyFree = false;          // a serving profile has a free port
    int16_t smallestInterval = 0;  // the smallest dial interval of those
  };
  int64_t now_;
  std::array<TypeFacts, 256> types_{};
};

// The maxRedial of the profile a call used (0 for a profile that no longer
// exists).
uint16_t MaxRedialOf(const PortId& port);

// The state byte of the port a PortId names, or nullptr when there is none.
uint8_t* PortState(const PortId& port);

// The codename of the port a PortId names ("" when there is none).
std::string PortCodename(const PortId& port);
