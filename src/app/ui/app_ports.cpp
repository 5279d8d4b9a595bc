/*
 * Searches the COM and then the ISDN table, stopping at the first match.
 */
#include "app_ports.h"

#include "config/config_store.h"

bool AnyPortInUse() {
  for (const PortEntry& p : gConfig.comPorts)
    if (p.state == PORT_IN_USE) return true;
  for (const IsdnPortEntry& p : gConfig.isdnPorts)
    if (p.state == PORT_IN_USE) return true;
  return false;
}
