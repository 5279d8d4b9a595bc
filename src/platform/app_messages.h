// Application messages.  Their meaning is per receiving window class, so some
// numbers are shared by messages of different classes.
#pragma once

#include "platform/pm_types.h"

inline constexpr ULONG UM_ZM_SEND = WM_USER + 1;          // Zmodem window
inline constexpr ULONG UM_ZM_RECEIVE = WM_USER + 2;       // Zmodem window
inline constexpr ULONG UM_PAGE_INIT = WM_USER + 1;        // profile pages of the settings notebook
inline constexpr ULONG UM_PAGE_STORE = WM_USER + 2;       // profile pages of the settings notebook
inline constexpr ULONG UM_ZM_SEND_DONE = WM_USER + 3;     // Session window
inline constexpr ULONG UM_ZM_RECEIVE_DONE = WM_USER + 4;  // Session window
inline constexpr ULONG UM_HS_START = WM_USER + 5;         // Handshake window
inline constexpr ULONG UM_HS_DONE = WM_USER + 6;          // Session window
inline constexpr ULONG UM_SESSION_START = WM_USER + 7;    // Session window
inline constexpr ULONG UM_SESSION_END = WM_USER + 8;      // Session window, then the Sessionlist window
inline constexpr ULONG UM_DIAL_DONE = WM_USER + 9;        // Dial window, then the Session window
inline constexpr ULONG UM_STATUS_TEXT = WM_USER + 11;     // phase windows, Terminal window
inline constexpr ULONG UM_NODE_CHOSEN = WM_USER + 11;     // Select Node dialog
inline constexpr ULONG UM_QUEUE_NODE = WM_USER + 13;      // Sessionlist window (answers with the entry)
inline constexpr ULONG UM_DIAL_START = WM_USER + 14;      // Dial window
inline constexpr ULONG UM_FILE_DONE = WM_USER + 15;       // Zmodem window, then the Session window
inline constexpr ULONG UM_ENTRY_CHANGED = WM_USER + 16;   // Sessionlist window
inline constexpr ULONG UM_LOG_LINE = WM_USER + 20;        // Logfile window
inline constexpr ULONG UM_HS_EMSI_DONE = WM_USER + 21;    // Handshake window
inline constexpr ULONG UM_HS_WAZOO_DONE = WM_USER + 22;   // Handshake window
inline constexpr ULONG UM_INIT = WM_USER + 23;            // main window, Sessionlist window, Terminal window
inline constexpr ULONG UM_LOOKUP_DONE = WM_USER + 25;     // Select Node dialog
