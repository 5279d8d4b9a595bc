// Whether the settings may be changed: no port of either table in use.
// Main thread only.
#pragma once

// True when a port of either table is in use (state 1); ports that are not
// available (state 2) do not count.
bool AnyPortInUse();
