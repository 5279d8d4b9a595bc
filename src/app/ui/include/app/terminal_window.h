// The Terminal window (class "Terminal", template 900): talking to the modem
// on a COM port by hand.  Its field 901 shows what arrives on the port and
// sends every character typed in it to the port; the port is in use from
// the window's start until the window is gone.  A reader worker polls the
// port and hands the received text to the window as atoms (UM_STATUS_TEXT).
// A double click with mouse button 2 shows the popup menu 109 ("~Delete"
// empties the field).  Main thread only.
#pragma once

#include <cstdint>

#include "platform/window.h"

inline constexpr const char* kTerminalClass = "Terminal";
inline constexpr uint16_t ID_TERMINAL_FIELD = 901;
inline constexpr uint16_t IDM_TERMINAL_POPUP = 109;
inline constexpr uint16_t IDM_TERMINAL_DELETE = 200;
// At most this many received characters go into the field at a time.
inline constexpr uint16_t kTerminalChunk = 99;

// Registers the class, template 900 and menu 109.
void RegisterTerminalWindow(HAB hab);

// Opens a Terminal window inside the main client on COM port `comPortIndex`
// and returns its frame; 0 (with a beep) when the port is not free.  It gets
// the fonts and colours that the last Terminal window closed had; all
// Terminal windows share them in the store.
HWND OpenTerminalWindow(HWND mainClient, uint16_t comPortIndex);

// Saves the fonts and colours of the open Terminal windows, the newest
// last, so that they outlive the program's save of its state.
void SaveTerminalPresParams();
