// The application's calls into the port layer: opening and closing all
// configured ports, and whether any port is in use.  Main thread only.
#pragma once

void OpenAllPorts();
void CloseAllPorts();
// True when a port of either table is in use (state 1); ports that are not
// available (state 2) do not count.
bool AnyPortInUse();
