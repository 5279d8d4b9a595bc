#include "app/app_ports.h"

#include "config/config_store.h"

// The port layer is linked when it is part of the build (ORBA_HAVE_PORTS);
// without it there are no ports to open.
#ifdef ORBA_HAVE_PORTS
#include "ports/ports.h"
#endif

namespace {
constexpr uint8_t kPortInUse = 1;
}

void OpenAllPorts() {
#ifdef ORBA_HAVE_PORTS
  OpenPorts();
#endif
}

void CloseAllPorts() {
#ifdef ORBA_HAVE_PORTS
  ClosePorts();
#endif
}

bool AnyPortInUse() {
  for (const PortEntry& p : gConfig.comPorts)
    if (p.state == kPortInUse) return true;
  for (const IsdnPortEntry& p : gConfig.isdnPorts)
    if (p.state == kPortInUse) return true;
  return false;
}
