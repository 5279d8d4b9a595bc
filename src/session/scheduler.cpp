/*
 * Decides whether a queued entry can be called now and on which port. The entry's modem type picks
 * the profiles that serve it, and a profile's port codes name the ports to try, COM tables before
 * ISDN tables. The resulting PortId holds indexes into the configuration's vectors, which the
 * accessors check against the current sizes.
 */
#include "session/scheduler.h"

#include <vector>

#include "config/config_store.h"
#include "platform/fixed_text.h"

// A value above 255 ends the list: if it starts with 1, 4, 256, 6, type 4 is served and type 6 is
// not.
bool ProfileServesModemType(const int16_t (&modemTypes)[20], uint8_t modemType) {
  for (int16_t type : modemTypes) {
    if (type > 255) return false;
    if (type == modemType) return true;
  }
  return false;
}

namespace {

// One pass over a profile table with its port table (Modem + COMPort, or
// ISDN + ISDNPort); both pairs have the same fields.
template <typename Profile, typename Port>
bool FindInTables(const std::vector<Profile>& profiles, std::vector<Port>& ports, uint8_t kind,
                  const SessionEntry& entry, int64_t now, PortId* found) {
  int64_t elapsed = now - entry.lastTime;
  for (size_t p = 0; p < profiles.size(); ++p) {
    const Profile& profile = profiles[p];
    if (!ProfileServesModemType(profile.modemTypes, entry.node.modemType)) continue;
    // The interval must be exceeded, not just reached: at 60, an elapsed time of 60 still waits
    // and 61 may go. Status 'E' skips the interval.
    if (!(profile.dialInterval < elapsed || entry.status == 'E')) continue;
    // Profiles, then codes, then ports are tried in table order and the first free match wins; an
    // empty code ends the list.
    for (const PortCode& code : profile.portCodes) {
      std::string_view wanted = orba::FieldText(code);
      if (wanted.empty()) break;
      for (size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].state == PORT_FREE && orba::FieldText(ports[i].codename) == wanted) {
          *found = PortId{kind, static_cast<uint16_t>(p), static_cast<uint16_t>(i)};
          return true;
        }
      }
    }
  }
  return false;
}

// Whether a profile of the table serves `modemType`, and whether one of
// those has a port (by its codes) that is not marked unavailable.
template <typename Profile, typename Port>
void ServingProfiles(const std::vector<Profile>& profiles, const std::vector<Port>& ports, uint8_t modemType,
                     bool* served, bool* withPort) {
  // The flags are raised but not cleared here, so one pair can collect the answer over the COM and
  // ISDN tables.
  for (const Profile& profile : profiles) {
    if (!ProfileServesModemType(profile.modemTypes, modemType)) continue;
    *served = true;
    for (const PortCode& code : profile.portCodes) {
      std::string_view wanted = orba::FieldText(code);
      if (wanted.empty()) break;
      for (const Port& port : ports)
        if (port.state != PORT_UNAVAILABLE && orba::FieldText(port.codename) == wanted) *withPort = true;
    }
  }
}

}  // namespace

// An empty text means nothing lasting stands in the way; a busy port, the dial interval and the
// status are not considered.
std::string WhyNeverCalled(const SessionEntry& entry) {
  const NodeRecord& node = entry.node;
  if (node.phone[0] == '\0') {
    // A look-up that found nothing leaves the node's texts empty.
    bool unknown = node.sysopName[0] == '\0' && node.systemName[0] == '\0';
    return unknown ? "not in the nodelist" : "no phone number";
  }
  bool served = false, withPort = false;
  ServingProfiles(gConfig.modems, gConfig.comPorts, node.modemType, &served, &withPort);
  ServingProfiles(gConfig.isdnProfiles, gConfig.isdnPorts, node.modemType, &served, &withPort);
  std::string type = std::to_string(node.modemType);
  if (!served) return "no profile for modem type " + type;
  if (!withPort) return "no port for modem type " + type;
  return "";
}

bool FindPortForEntry(const SessionEntry& entry, int64_t now, PortId* port) {
  if (entry.status != 'W' && entry.status != 'E') return false;
  if (entry.node.phone[0] == '\0') return false;
  return FindInTables(gConfig.modems, gConfig.comPorts, PORT_COM, entry, now, port) ||
         FindInTables(gConfig.isdnProfiles, gConfig.isdnPorts, PORT_ISDN, entry, now, port);
}

// An index past the table gives 0, which SessionList::SessionEnd takes as no redials left.
uint16_t MaxRedialOf(const PortId& port) {
  if (port.kind == PORT_COM) return port.profile < gConfig.modems.size() ? gConfig.modems[port.profile].maxRedial : 0;
  return port.profile < gConfig.isdnProfiles.size() ? gConfig.isdnProfiles[port.profile].maxRedial : 0;
}

// Points into the configuration's vector, so a write changes the live state; do not keep the
// pointer across a resize of that vector. Null if the index is out of range.
uint8_t* PortState(const PortId& port) {
  if (port.kind == PORT_COM) return port.port < gConfig.comPorts.size() ? &gConfig.comPorts[port.port].state : nullptr;
  return port.port < gConfig.isdnPorts.size() ? &gConfig.isdnPorts[port.port].state : nullptr;
}

std::string PortCodename(const PortId& port) {
  if (port.kind == PORT_COM) {
    return port.port < gConfig.comPorts.size() ? std::string(orba::FieldText(gConfig.comPorts[port.port].codename)) : "";
  }
  return port.port < gConfig.isdnPorts.size() ? std::string(orba::FieldText(gConfig.isdnPorts[port.port].codename)) : "";
}
