#include "session/scheduler.h"

#include <string_view>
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

// The first free port (by the profile's codes in order, for each the ports
// in table order) that the profile may use.
template <typename Profile, typename Port>
bool FreePortOf(const Profile& profile, const std::vector<Port>& ports, uint16_t* index) {
  for (const PortCode& code : profile.portCodes) {
    std::string_view wanted = orba::FieldText(code);
    if (wanted.empty()) break;
    for (size_t i = 0; i < ports.size(); ++i) {
      if (ports[i].state == PORT_FREE && orba::FieldText(ports[i].codename) == wanted) {
        *index = static_cast<uint16_t>(i);
        return true;
      }
    }
  }
  return false;
}

// One pass over a profile table with its port table (Modem + COMPort, or
// ISDN + ISDNPort); both pairs have the same fields.
template <typename Profile, typename Port>
bool FindInTables(const std::vector<Profile>& profiles, std::vector<Port>& ports, uint8_t kind,
                  const SessionEntry& entry, int64_t now, PortId* found) {
  int64_t elapsed = now - entry.lastTime;
  for (size_t p = 0; p < profiles.size(); ++p) {
    const Profile& profile = profiles[p];
    if (!ProfileServesModemType(profile.modemTypes, entry.node.modemType)) continue;
    if (!(profile.dialInterval < elapsed || entry.status == 'E')) continue;
    uint16_t port = 0;
    if (FreePortOf(profile, ports, &port)) {
      *found = PortId{kind, static_cast<uint16_t>(p), port};
      return true;
    }
  }
  return false;
}

// The smallest dial interval of the table's profiles that serve
// `modemType` and have a free port; *any stays false when there is none.
template <typename Profile, typename Port>
void SmallestIntervalWithFreePort(const std::vector<Profile>& profiles, const std::vector<Port>& ports,
                                  uint8_t modemType, bool* any, int16_t* smallest) {
  for (const Profile& profile : profiles) {
    if (!ProfileServesModemType(profile.modemTypes, modemType)) continue;
    uint16_t port = 0;
    if (!FreePortOf(profile, ports, &port)) continue;
    if (!*any || profile.dialInterval < *smallest) *smallest = profile.dialInterval;
    *any = true;
  }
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

// Why no node with phone and this modem type can be called, or "".
std::string WhyTypeNeverCalled(uint8_t modemType) {
  bool served = false, withPort = false;
  ServingProfiles(gConfig.modems, gConfig.comPorts, modemType, &served, &withPort);
  ServingProfiles(gConfig.isdnProfiles, gConfig.isdnPorts, modemType, &served, &withPort);
  std::string type = std::to_string(modemType);
  if (!served) return "no profile for modem type " + type;
  if (!withPort) return "no port for modem type " + type;
  return "";
}

// The reason of a node without a phone number, or nullptr when it has one.
const std::string* WhyNoPhone(const NodeRecord& node) {
  static const std::string kUnknown = "not in the nodelist", kNoPhone = "no phone number";
  if (node.phone[0] != '\0') return nullptr;
  // A look-up that found nothing leaves the node's texts empty.
  return node.sysopName[0] == '\0' && node.systemName[0] == '\0' ? &kUnknown : &kNoPhone;
}

}  // namespace

std::string WhyNeverCalled(const SessionEntry& entry) {
  const std::string* noPhone = WhyNoPhone(entry.node);
  return noPhone != nullptr ? *noPhone : WhyTypeNeverCalled(entry.node.modemType);
}

bool FindPortForEntry(const SessionEntry& entry, int64_t now, PortId* port) {
  if (entry.status != 'W' && entry.status != 'E') return false;
  if (entry.node.phone[0] == '\0') return false;
  return FindInTables(gConfig.modems, gConfig.comPorts, PORT_COM, entry, now, port) ||
         FindInTables(gConfig.isdnProfiles, gConfig.isdnPorts, PORT_ISDN, entry, now, port);
}

const std::string& SchedulerPass::WhyNeverCalled(const SessionEntry& entry) {
  if (const std::string* noPhone = WhyNoPhone(entry.node)) return *noPhone;
  TypeFacts& facts = types_[entry.node.modemType];
  if (!facts.reasonKnown) {
    facts.reason = WhyTypeNeverCalled(entry.node.modemType);
    facts.reasonKnown = true;
  }
  return facts.reason;
}

bool SchedulerPass::FindPort(const SessionEntry& entry, PortId* port) {
  TypeFacts& facts = types_[entry.node.modemType];
  if (!facts.freeKnown) {
    facts.anyFree = false;
    SmallestIntervalWithFreePort(gConfig.modems, gConfig.comPorts, entry.node.modemType, &facts.anyFree,
                                 &facts.smallestInterval);
    SmallestIntervalWithFreePort(gConfig.isdnProfiles, gConfig.isdnPorts, entry.node.modemType, &facts.anyFree,
                                 &facts.smallestInterval);
    facts.freeKnown = true;
  }
  // FindPortForEntry succeeds exactly when a serving profile with a free
  // port is due: the one with the smallest interval is the first to be.
  if (!facts.anyFree) return false;
  if (entry.status != 'E' && !(facts.smallestInterval < now_ - entry.lastTime)) return false;
  return FindPortForEntry(entry, now_, port);
}

void SchedulerPass::PortsChanged() { types_.fill(TypeFacts{}); }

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
