// The application's own resource ids: the main window, its menu and
// commands, its own windows and dialogs, the help table.  Every other module
// names the ids of its windows in its own headers.
#pragma once

#include <cstdint>

// The main window: frame, menu bar, accelerators and icon.
inline constexpr uint16_t ID_MAINWINDOW = 100;
inline constexpr uint16_t ID_ABOUT_BITMAP = 101;

// Menu commands (WM_COMMAND to the main client).
inline constexpr uint16_t IDM_SCAN_MSGBASE = 101;
inline constexpr uint16_t IDM_POLL_BOSS = 102;
inline constexpr uint16_t IDM_POLL = 103;
inline constexpr uint16_t IDM_TRANSMIT = 104;
inline constexpr uint16_t IDM_REQUEST = 105;
inline constexpr uint16_t IDM_SETTINGS = 106;
inline constexpr uint16_t IDM_TILE = 108;
inline constexpr uint16_t IDM_TERMINAL = 109;  // the submenu of COM ports
inline constexpr uint16_t IDM_HELP_FOR_HELP = 113;
inline constexpr uint16_t IDM_HELP_CONTENTS = 114;
inline constexpr uint16_t IDM_HELP_INDEX = 115;
inline constexpr uint16_t IDM_KEYS_HELP = 116;
inline constexpr uint16_t IDM_PRODUCT_INFO = 117;
inline constexpr uint16_t IDM_EXTENDED_HELP = 32788;
// The submenus of the menu bar.
inline constexpr uint16_t IDM_MAILER = 110;
inline constexpr uint16_t IDM_OPTIONS = 111;
inline constexpr uint16_t IDM_WINDOWS = 112;
inline constexpr uint16_t IDM_HELP = 118;
// Terminal items: 10000 + the COM port's index.
inline constexpr uint16_t IDM_TERMINAL_FIRST = 10000;
inline constexpr uint16_t IDM_TERMINAL_LAST = 11000;

// Window and dialog templates.
inline constexpr uint16_t IDD_LOGFILE = 800;
inline constexpr uint16_t IDD_TERMINAL = 900;
inline constexpr uint16_t IDD_ABOUT = 2200;

// Items of the application's own windows.
inline constexpr uint16_t ID_LOGFILE_FIELD = 801;
inline constexpr uint16_t ID_ABOUT_TEXT = 2201;

// The "Settings error" box and the keys-help panel.
inline constexpr uint16_t ID_SETTINGS_ERROR = 20;
inline constexpr uint16_t PANEL_KEYS_HELP = 10;

// The help table.
inline constexpr uint16_t ID_HELP_TABLE = 10000;
