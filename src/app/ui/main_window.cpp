/*
 * Runs the main window from its deferred start-up to its end. UM_INIT creates the log and session
 * list windows and opens the ports. Menu choices go through Command, which does the window and
 * help commands itself and hands the mailer commands to the handlers registered in commands.cpp.
 * WM_SAVEAPPLICATION gathers the layout in gConfig and writes the profile, WM_CLOSE ends the
 * sessions and the message loop, and WM_DESTROY closes the ports. These steps share the window
 * handles in gApp and the portsOpen flag.
 */
#include "app/main_window.h"

#include "app/commands.h"
#include "app/orbadlg.h"
#include "app/rescale.h"
#include "app/terminal_window.h"
#include "app_ports.h"
#include "config/config_store.h"
#include "config/profile.h"
#include "logfile_window.h"
#include "platform/debug_mode.h"
#include "platform/dialog.h"
#include "platform/fixed_text.h"
#include "platform/help.h"
#include "platform/log.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/pres_params.h"
#include "platform/window.h"
#include "ports/ports.h"
#include "session/sessionlist_window.h"
#include "settings/settings_notebook.h"

// The two inner frames stay null until DeferredStartUp has created them.
AppWindows gApp;

namespace {

// The start-up has opened the ports (and the end has not closed them yet).
// Before, a port's state is what the last run left in the profile and
// means nothing, and a notebook shown then leaves the opening to the
// start-up.
bool portsOpen = false;

// Puts the log in the upper half and the session list in the lower half; y counts from the bottom.
// With a client 600 high, the list starts at y 0 and the log at y 300.
void Tile(HWND client) {
  RECTL r;
  WinQueryWindowRect(client, &r);
  LONG half = r.yTop / 2;
  WinSetWindowPos(gApp.logfileFrame, nullptr, 0, half, r.xRight, half, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  WinSetWindowPos(gApp.sessionlistFrame, nullptr, 0, 0, r.xRight, half, SWP_MOVE | SWP_SIZE | SWP_SHOW);
}

// Expects the child's position after the client has changed but before the child is scaled. When
// the client shrinks from 800 by 600 to 400 by 300, a log frame of 800 by 300 that stood at y 300
// is now at y 0, and RescaleChild makes it 400 by 150 at y 150.
void Rescale(HWND child, LONG ow, LONG oh, LONG nw, LONG nh) {
  SWP swp;
  if (!WinQueryWindowPos(child, &swp)) return;
  ChildRect r = RescaleChild({swp.x, swp.y, swp.cx, swp.cy}, ow, oh, nw, nh);
  WinSetWindowPos(child, nullptr, r.x, r.y, r.cx, r.cy, SWP_MOVE | SWP_SIZE);
}

// The deferred start-up: the inner windows, the start lines, the ports and
// the session list.
void DeferredStartUp(HWND client) {
  // The log window comes first: its WM_CREATE installs the log sink, which the start lines below
  // need to reach the file and the field.
  gApp.logfileFrame = CreateWindowFromTemplate(IDD_LOGFILE, client, kLogfileClass);
  gApp.sessionlistFrame = CreateWindowFromTemplate(IDD_SESSIONLIST_WINDOW, client, kSessionlistClass);
  for (HWND frame : {gApp.logfileFrame, gApp.sessionlistFrame}) {
    OfferPresParamChanges(frame);
    RestorePresParams(frame, gConfig.presParams);
  }
  WriteLog("Start Orba 1.0/tam Rev:16 Compiled:%s %s", __DATE__, __TIME__);
  if (orba::gDebugMode) WriteLog("Running in Debug-Mode");
  OpenPorts();
  portsOpen = true;
  // Sent after OpenPorts, so the session list starts its own work with the ports already open.
  WinSendMsg(WinWindowFromID(gApp.sessionlistFrame, FID_CLIENT), UM_INIT, nullptr, nullptr);
  // Tiling also shows the frames through SWP_SHOW; the log's template is created without
  // WS_VISIBLE.
  WinSendMsg(client, WM_COMMAND, MPFROM2SHORT(IDM_TILE, 0), MPFROM2SHORT(CMDSRC_OTHER, 0));
}

void Settings(HWND client) {
  // Refused while a port is in use, because the ports are closed below and that would cut off
  // whatever is using one.
  if (portsOpen && AnyPortInUse()) {
    WinMessageBox(HWND_DESKTOP, client,
                  "It is not possible to change settings while ports are in use\nClose all ports, then try again",
                  "Settings error", ID_SETTINGS_ERROR, MB_ENTER | MB_HELP | MB_ERROR | MB_MOVEABLE);
    return;
  }
  // The ports are closed while the handler runs and opened again right after it, so the handler
  // has to return only when the settings are finished.
  if (portsOpen) ClosePorts();
  RunCommandHandler(IDM_SETTINGS, client);
  // The flag is read again: if WM_DESTROY was handled in the meantime it is false, and the ports
  // stay closed.
  if (portsOpen) OpenPorts();
}

HWND TerminalMenu() { return WinMenuSubmenu(WinWindowFromID(gApp.mainFrame, FID_MENU), IDM_TERMINAL); }

// One item per COM port, disabled while the port is not free.
void RebuildTerminalMenu(HWND menu) {
  // Removes the old items from id 10000 upwards until a deletion fails. This relies on the ids
  // having no gaps, which the loop below ensures by numbering from the port index.
  for (USHORT id = IDM_TERMINAL_FIRST; WinMenuDeleteItem(menu, id); ++id) {
  }
  // Port 0 gets id 10000, port 1 gets 10001. Ids up to 11000 give room for 1001 ports; later ones
  // get no item.
  for (size_t i = 0; i < gConfig.comPorts.size() && IDM_TERMINAL_FIRST + i <= IDM_TERMINAL_LAST; ++i) {
    const PortEntry& port = gConfig.comPorts[i];
    std::string name(orba::FieldText(port.codename));
    // Only PORT_FREE enables the item, so a port that is not available is greyed just like one in
    // use.
    WinMenuAppendItem(menu, static_cast<USHORT>(IDM_TERMINAL_FIRST + i), name.c_str(), port.state == PORT_FREE);
  }
}

// Finds the port by the item's text, not by its id, so the text has to stay exactly the codename
// that RebuildTerminalMenu put there.
void Terminal(HWND client, USHORT id) {
  char text[201];
  WinMenuQueryItemText(TerminalMenu(), id, sizeof text, text);
  WriteLog("Terminal on %s", text);
  for (size_t i = 0; i < gConfig.comPorts.size(); ++i)
    if (orba::FieldText(gConfig.comPorts[i].codename) == text) OpenTerminal(client, static_cast<uint16_t>(i));
}

MRESULT Command(HWND client, USHORT id) {
  switch (id) {
    case IDM_SCAN_MSGBASE:
      WriteLog("Scanning Netmail-folder...");
      RunCommandHandler(id, client);
      return nullptr;
    case IDM_POLL_BOSS:
    case IDM_POLL:
    case IDM_TRANSMIT:
    case IDM_REQUEST:
      RunCommandHandler(id, client);
      return nullptr;
    case IDM_SETTINGS:
      Settings(client);
      return nullptr;
    case IDM_TILE:
      Tile(client);
      return nullptr;
    case IDM_HELP_FOR_HELP:
      WinSendMsg(gApp.help, HM_DISPLAY_HELP, nullptr, nullptr);
      return nullptr;
    case IDM_HELP_CONTENTS:
      WinSendMsg(gApp.help, HM_HELP_CONTENTS, nullptr, nullptr);
      return nullptr;
    case IDM_HELP_INDEX:
      WinSendMsg(gApp.help, HM_HELP_INDEX, nullptr, nullptr);
      return nullptr;
    case IDM_KEYS_HELP:
      // With a panel id HM_DISPLAY_HELP shows that panel; with null, as above, it shows the help
      // on using help.
      WinSendMsg(gApp.help, HM_DISPLAY_HELP, MPFROM2SHORT(PANEL_KEYS_HELP, 0), nullptr);
      return nullptr;
    case IDM_EXTENDED_HELP:
      WinSendMsg(gApp.help, HM_EXT_HELP, nullptr, nullptr);
      return nullptr;
    case IDM_PRODUCT_INFO:
      WinDlgBox(HWND_DESKTOP, client, WinDefDlgProc, 0, IDD_ABOUT, nullptr);
      return nullptr;
    default:
      if (id >= IDM_TERMINAL_FIRST && id <= IDM_TERMINAL_LAST) {
        Terminal(client, id);
        return nullptr;
      }
      return WinDefWindowProc(client, WM_COMMAND, MPFROM2SHORT(id, 0), nullptr);
  }
}

// Everything is stored in gConfig first and WriteProfile comes last, so that the file gets the
// current state.
void SaveApplication() {
  SavePresParams(gApp.logfileFrame, &gConfig.presParams);
  SavePresParams(gApp.sessionlistFrame, &gConfig.presParams);
  SaveTerminalPresParams();
  SWP swp;
  // If the position cannot be read, the one from the last run is kept.
  if (WinQueryWindowPos(gApp.mainFrame, &swp)) {
    gConfig.mainWinSwp.fl = swp.fl;
    gConfig.mainWinSwp.x = swp.x;
    gConfig.mainWinSwp.y = swp.y;
    gConfig.mainWinSwp.cx = swp.cx;
    gConfig.mainWinSwp.cy = swp.cy;
  }
  // At exit a failure has shown its error box; there is nothing more to do.
  (void)WriteProfile(kProfileName);
}

MRESULT MainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case UM_INIT:
      DeferredStartUp(hwnd);
      return nullptr;
    case WM_COMMAND:
      return Command(hwnd, SHORT1FROMMP(mp1));
    case WM_INITMENU:
      WinSendMsg(gApp.help, HM_SET_ACTIVE_WINDOW, nullptr, nullptr);
      // Rebuilt at each opening, so the items show the port states of that moment.
      if (SHORT1FROMMP(mp1) == IDM_TERMINAL) RebuildTerminalMenu(static_cast<HWND>(mp2));
      return nullptr;
    case WM_SIZE: {
      LONG ow = SHORT1FROMMP(mp1), oh = SHORT2FROMMP(mp1);
      LONG nw = SHORT1FROMMP(mp2), nh = SHORT2FROMMP(mp2);
      // RescaleChild divides by the old size and allows no size of 0, so a change from or to an
      // empty client leaves the inner windows as they are.
      if (ow && oh && nw && nh) {
        Rescale(gApp.logfileFrame, ow, oh, nw, nh);
        Rescale(gApp.sessionlistFrame, ow, oh, nw, nh);
      }
      return nullptr;
    }
    case WM_SAVEAPPLICATION:
      WinDefWindowProc(hwnd, msg, mp1, mp2);
      SaveApplication();
      return nullptr;
    case WM_CLOSE:
      // The sessions end first, while the loop still delivers their ends to
      // the session list (which finishes what they sent); then the loop.
      CloseRunningSessions(WinWindowFromID(gApp.sessionlistFrame, FID_CLIENT));
      // This ends only the loop; the ports are closed and "Exit" is logged later, at WM_DESTROY.
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    case WM_DESTROY:
      // Closed before "Exit" is written, so anything logged while closing comes ahead of that
      // line.
      ClosePorts();
      portsOpen = false;
      WriteLog("Exit");
      WriteLog(nullptr);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// The menu bar: "~" marks the mnemonics, the Mailer commands have Ctrl keys.
MenuTemplate MainMenu() {
  return {
      {IDM_MAILER, "~Mailer", nullptr,
       {{IDM_SCAN_MSGBASE, "~Scan MsgBase", "Ctrl+S", {}},
        {IDM_POLL_BOSS, "Poll ~Boss", "Ctrl+B", {}},
        {IDM_POLL, "~Poll/Empty", "Ctrl+P", {}},
        {IDM_TRANSMIT, "~Transmit", "Ctrl+T", {}},
        {IDM_REQUEST, "~Request", "Ctrl+R", {}}}},
      {IDM_OPTIONS, "~Options", nullptr, {{IDM_SETTINGS, "~Settings...", nullptr, {}}}},
      {IDM_WINDOWS, "~Windows", nullptr,
       {{IDM_TILE, "~Tile", nullptr, {}},
        {0, nullptr, nullptr, {}},
        // The submenu is filled with the COM ports each time it opens.
        {IDM_TERMINAL, "~Terminal", nullptr, {{0, nullptr, nullptr, {}}}}}},
      {IDM_HELP, "~Help", nullptr,
       {{IDM_HELP_FOR_HELP, "~Help for help", nullptr, {}},
        {IDM_HELP_CONTENTS, "Help ~contents", nullptr, {}},
        {IDM_HELP_INDEX, "Help ~index", nullptr, {}},
        {IDM_EXTENDED_HELP, "~Extended help", nullptr, {}},
        {IDM_KEYS_HELP, "~Keys help", nullptr, {}},
        {0, nullptr, nullptr, {}},
        {IDM_PRODUCT_INFO, "~Product information", nullptr, {}}}},
  };
}

}  // namespace

// Has to run before the main window is created and before Command opens the About box, as both
// refer to what is registered here by name or id.
void RegisterMainWindow(HAB hab) {
  WinRegisterClass(hab, kMainClass, MainProc, CS_MDICLIENT, 4);
  RegisterMenuTemplate(ID_MAINWINDOW, MainMenu());
  RegisterDialogTemplate(IDD_ABOUT, {{
      {WC_FRAME, "About Orba", IDD_ABOUT, 0, 0, 160, 90, WS_VISIBLE, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER},
      {WC_STATIC, ":/images/orba.xpm", ID_ABOUT_BITMAP, 64, 46, 32, 32, WS_VISIBLE | SS_BITMAP},
      {WC_STATIC, "Orba 1.0tam", ID_ABOUT_TEXT, 10, 28, 140, 10, WS_VISIBLE | SS_TEXT},
      {WC_BUTTON, "OK", DID_OK, 55, 6, 50, 14, WS_VISIBLE | BS_PUSHBUTTON | BS_DEFAULT},
  }});
}
