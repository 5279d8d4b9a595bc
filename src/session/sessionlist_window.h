// The Sessionlist window (class "Sessionlist", template 700): the session
// list's container 702 with its seven columns.  Main thread only.
#pragma once

#include "platform/window.h"

inline constexpr const char* kSessionlistClass = "Sessionlist";
inline constexpr USHORT IDD_SESSIONLIST_WINDOW = 700;
inline constexpr USHORT ID_SESSIONLIST_CONTAINER = 702;

// Registers the class and template 700.
void RegisterSessionlistWindow(HAB hab);
