// The help manager: a help window showing HTML panels compiled into the
// program.  A panel is the resource "<library>/<id>.html"; its <title> is its
// title.  The help table ties window and dialog ids to panels; F1 shows the
// panel of the active window (the one last named by HM_SET_ACTIVE_WINDOW, a
// modal dialog while one runs, else the associated frame).  Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

// Messages to the help instance.
inline constexpr ULONG HM_DISPLAY_HELP = 0x0222;   // mp1: panel id, 0 for help on using help
inline constexpr ULONG HM_EXT_HELP = 0x0223;       // the active window's panel
// HM_SET_ACTIVE_WINDOW (pm_types.h): mp1 the active window, mp2 its frame; 0 for none.
inline constexpr ULONG HM_HELP_CONTENTS = 0x0227;
inline constexpr ULONG HM_HELP_INDEX = 0x022A;
// The system command of extended help (a menu item with this id asks for it).
inline constexpr USHORT SC_HELPEXTENDED = 0x8014;

struct HelpTableEntry {
  USHORT windowId;
  USHORT panelId;
};

struct HELPINIT {
  const char* windowTitle;           // title of the help window
  const char* library;               // resource folder of the panels, e.g. ":/help"
  std::vector<HelpTableEntry> table;
};

// 0 when the library holds no panels.
HWND WinCreateHelpInstance(HAB hab, const HELPINIT* init);
BOOL WinDestroyHelpInstance(HWND help);
BOOL WinAssociateHelpInstance(HWND help, HWND frame);
// The instance associated with the window or the nearest window above it.
HWND WinQueryHelpInstance(HWND hwnd);

// WM_ACTIVATE of an inner window's client: tells the help manager that its
// frame is the active window (on activation) or that none is (after).
void TellHelpActiveWindow(HWND client, MPARAM activateMp1);

// Shows the panel that the help table gives for `windowId`.
void ShowHelpPanelForId(USHORT windowId);

// What the help window shows now: a panel id as text ("800"), "contents",
// "index", "usinghelp", or "" when it has shown nothing.
std::string HelpShownPage(HWND help);
