// The window layer: window classes, window procedures, window words, frames
// and controls, positions, texts and timers.  Every call here is made on the
// main thread (workers only post and send, messaging.h); the header itself is
// Qt-free, qt_window.h reaches the widget behind a handle.
//
// A handle names a window for its whole life and is never reused, so a
// message posted to a window that has since been destroyed is dropped.
// Positions are in the parent's coordinates with the origin at the bottom
// left, as the window procedures expect.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/messaging.h"
#include "platform/pm_types.h"

using LONG = int32_t;
using SHORT = int16_t;

// The program's messages are numbered from WM_USER; a number means something
// only to the class that receives it, so classes may share numbers.  Each
// module names its windows' messages in its own headers.  UM_INIT is common
// to all: a window's set-up once its maker has everything in place (the
// parameters are the receiving class's).
inline constexpr ULONG UM_INIT = WM_USER + 23;

// Window styles.
inline constexpr ULONG WS_VISIBLE = 0x80000000;
inline constexpr ULONG WS_DISABLED = 0x40000000;
inline constexpr ULONG WS_CLIPCHILDREN = 0x20000000;
inline constexpr ULONG WS_SAVEBITS = 0x04000000;
inline constexpr ULONG WS_SYNCPAINT = 0x02000000;
inline constexpr ULONG WS_GROUP = 0x00010000;
inline constexpr ULONG WS_TABSTOP = 0x00020000;

// Class style of our own: the client is the area that holds inner windows.
inline constexpr ULONG CS_MDICLIENT = 0x00000100;

// Frame-creation flags (the frame item's control data).
inline constexpr ULONG FCF_TITLEBAR = 0x00000001;
inline constexpr ULONG FCF_SYSMENU = 0x00000002;
inline constexpr ULONG FCF_MENU = 0x00000004;
inline constexpr ULONG FCF_SIZEBORDER = 0x00000008;
inline constexpr ULONG FCF_MINBUTTON = 0x00000010;
inline constexpr ULONG FCF_MAXBUTTON = 0x00000020;
inline constexpr ULONG FCF_MINMAX = FCF_MINBUTTON | FCF_MAXBUTTON;
inline constexpr ULONG FCF_ICON = 0x00004000;
inline constexpr ULONG FCF_ACCELTABLE = 0x00008000;
inline constexpr ULONG FCF_SHELLPOSITION = 0x00000400;
inline constexpr ULONG FCF_TASKLIST = 0x00000800;
inline constexpr ULONG FCF_DLGBORDER = 0x00000200;
inline constexpr ULONG FCF_STANDARD = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER |
                                      FCF_MINMAX | FCF_ICON | FCF_ACCELTABLE | FCF_SHELLPOSITION |
                                      FCF_TASKLIST;

// Window classes of the controls (the frame's class is WC_FRAME).
inline constexpr const char* WC_FRAME = "#1";
inline constexpr const char* WC_COMBOBOX = "#2";
inline constexpr const char* WC_BUTTON = "#3";
inline constexpr const char* WC_STATIC = "#5";
inline constexpr const char* WC_ENTRYFIELD = "#6";
inline constexpr const char* WC_LISTBOX = "#7";
inline constexpr const char* WC_MLE = "#10";
inline constexpr const char* WC_CONTAINER = "#37";
inline constexpr const char* WC_NOTEBOOK = "#40";

// Control styles.
inline constexpr ULONG BS_PUSHBUTTON = 0;
inline constexpr ULONG BS_CHECKBOX = 1;
inline constexpr ULONG BS_AUTOCHECKBOX = 2;
inline constexpr ULONG BS_RADIOBUTTON = 3;
inline constexpr ULONG BS_AUTORADIOBUTTON = 4;
inline constexpr ULONG BS_PRIMARYSTYLES = 0x000F;
inline constexpr ULONG BS_DEFAULT = 0x0400;
inline constexpr ULONG SS_TEXT = 0x0001;
inline constexpr ULONG SS_GROUPBOX = 0x0005;
inline constexpr ULONG SS_BITMAP = 0x0004;
inline constexpr ULONG SS_PRIMARYSTYLES = 0x001F;
inline constexpr ULONG DT_WORDBREAK = 0x4000;  // a text static wraps at word ends
inline constexpr ULONG ES_READONLY = 0x0040;
inline constexpr ULONG ES_UNREADABLE = 0x0080;
inline constexpr ULONG MLS_READONLY = 0x0010;
inline constexpr ULONG MLS_WORDWRAP = 0x0001;
inline constexpr ULONG MLS_HSCROLL = 0x0004;
inline constexpr ULONG MLS_VSCROLL = 0x0008;
inline constexpr ULONG CBS_SIMPLE = 0x0001;  // the list always shown under the entry field
inline constexpr ULONG CBS_DROPDOWN = 0x0002;
inline constexpr ULONG CBS_DROPDOWNLIST = 0x0004;
inline constexpr ULONG LS_MULTIPLESEL = 0x0001;
inline constexpr ULONG CCS_READONLY = 0x0002;
inline constexpr ULONG CCS_SINGLESEL = 0x0008;

// Ids of the frame's own parts, the desktop and the standard buttons.
inline constexpr USHORT FID_CLIENT = 0x8008;
inline constexpr USHORT FID_MENU = 0x8005;
inline constexpr USHORT DID_OK = 1;
inline constexpr USHORT DID_CANCEL = 2;
inline const HWND HWND_DESKTOP = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOP = reinterpret_cast<HWND>(3);

// Command sources (second parameter of WM_COMMAND).
inline constexpr USHORT CMDSRC_PUSHBUTTON = 1;
inline constexpr USHORT CMDSRC_MENU = 2;
inline constexpr USHORT CMDSRC_ACCELERATOR = 3;
inline constexpr USHORT CMDSRC_OTHER = 0;

// Notification codes in WM_CONTROL (second short of the first parameter).
inline constexpr USHORT BN_CLICKED = 1;
inline constexpr USHORT EN_CHANGE = 4;
inline constexpr USHORT LN_SELECT = 1;
inline constexpr USHORT LN_ENTER = 5;
inline constexpr USHORT CBN_EFCHANGE = 1;
inline constexpr USHORT CBN_LBSELECT = 2;
inline constexpr USHORT BKN_PAGESELECTED = 130;

// Control messages understood by the built-in controls.
inline constexpr ULONG EM_SETTEXTLIMIT = 0x0143;
inline constexpr ULONG BM_QUERYCHECK = 0x0124;
inline constexpr ULONG BM_SETCHECK = 0x0125;
inline constexpr ULONG LM_QUERYITEMCOUNT = 0x0160;
inline constexpr ULONG LM_INSERTITEM = 0x0161;
inline constexpr ULONG LM_DELETEITEM = 0x0163;
inline constexpr ULONG LM_SELECTITEM = 0x0164;
inline constexpr ULONG LM_QUERYSELECTION = 0x0165;
inline constexpr ULONG LM_SETITEMTEXT = 0x0166;
inline constexpr ULONG LM_QUERYITEMTEXT = 0x0168;  // mp1 = MPFROM2SHORT(index, size), mp2 = buffer
inline constexpr ULONG LM_DELETEALL = 0x016E;
inline constexpr SHORT LIT_END = -1;
inline constexpr SHORT LIT_SORTASCENDING = -2;
inline constexpr SHORT LIT_NONE = -1;
inline constexpr SHORT LIT_FIRST = -1;

// Window placement, in the parent's coordinates, origin bottom left.
inline constexpr ULONG SWP_SIZE = 0x0001;
inline constexpr ULONG SWP_MOVE = 0x0002;
inline constexpr ULONG SWP_ZORDER = 0x0004;
inline constexpr ULONG SWP_SHOW = 0x0008;
inline constexpr ULONG SWP_HIDE = 0x0010;
inline constexpr ULONG SWP_ACTIVATE = 0x0080;
inline constexpr ULONG SWP_MINIMIZE = 0x0400;
inline constexpr ULONG SWP_MAXIMIZE = 0x0800;
inline constexpr ULONG SWP_RESTORE = 0x1000;
struct SWP {
  ULONG fl;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  HWND hwndInsertBehind;
  HWND hwnd;
};

// Relations for WinQueryWindow.
inline constexpr LONG QW_PARENT = 5;
inline constexpr LONG QW_OWNER = 6;

// Window word offsets: word 0 holds the window's instance data.
inline constexpr LONG QWL_USER = 0;

// Initialisation: installs the message backend and the presenters.  Call
// once on the main thread after the QApplication exists.
HAB WinInitialize(ULONG options);
BOOL WinTerminate(HAB hab);
// Runs the message loop until WM_QUIT is delivered; returns its exit code.
int WinRunMessageLoop();

// Classes.  cbWindowData is the number of bytes of window words (a multiple
// of 4; at least pointer size is kept, so word 0 can hold a pointer).
BOOL WinRegisterClass(HAB hab, const char* className, PFNWP proc, ULONG classStyle, ULONG cbWindowData);

// Creation and destruction.  WM_CREATE (mp1 = ctlData, mp2 = 0) reaches the
// procedure after the handle exists and before the window is shown; a
// nonzero result cancels the creation and WinCreateWindow returns 0.
// Destruction sends WM_DESTROY to the window, then destroys its children.
HWND WinCreateWindow(HWND parent, const char* className, const char* text, ULONG style, LONG x, LONG y,
                     LONG cx, LONG cy, HWND owner, HWND insertBehind, ULONG id, void* ctlData,
                     void* presParams);
// A frame with a client of class `clientClass` (0 for none).  With parent
// HWND_DESKTOP it is a top-level window with a menu bar; inside a
// CS_MDICLIENT client it is an inner window.  *client receives the client.
HWND WinCreateStdWindow(HWND parent, ULONG style, ULONG* frameFlags, const char* clientClass,
                        const char* title, ULONG clientStyle, HAB module, ULONG id, HWND* client);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);

// Procedures.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Replaces the window's procedure; returns the previous one.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP proc);
// Makes closing the inner frame `frame` from its system menu close the
// application: the close is also posted to the top-level frame above it.
BOOL SubclassFrameClosesApplication(HWND frame);

// Window words.  Offsets are in bytes; ULONG words are 4 bytes, pointer
// words 8 bytes on 64-bit systems and take the room of two ULONG words.
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG value);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, void* p);
void* WinQueryWindowPtr(HWND hwnd, LONG index);

// Relations and ids.
HWND WinWindowFromID(HWND parent, ULONG id);
USHORT WinQueryWindowUShortId(HWND hwnd);
HWND WinQueryWindow(HWND hwnd, LONG relation);
// The class name the window was made with ("Logfile", WC_MLE, ...).
const char* WinQueryClassName(HWND hwnd);

// Placement.  WinSetWindowPos keeps the z-order unless SWP_ZORDER is given;
// SWP_MAXIMIZE, SWP_MINIMIZE and SWP_RESTORE change the window's state
// (WinQueryWindowPos reports a maximised or minimised one with the flag).
BOOL WinSetWindowPos(HWND hwnd, HWND insertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, SWP* swp);
// The client rectangle: (0, 0) to (width, height).
struct RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
};
BOOL WinQueryWindowRect(HWND hwnd, RECTL* rect);
BOOL WinShowWindow(HWND hwnd, BOOL show);
BOOL WinEnableWindow(HWND hwnd, BOOL enable);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinSetFocus(HWND desktop, HWND hwnd);
BOOL WinSetActiveWindow(HWND desktop, HWND hwnd);

// Texts and numbers of windows and dialog items.  WinQueryWindowText and
// WinQueryDlgItemText copy at most size-1 characters and terminate.
BOOL WinSetWindowText(HWND hwnd, const char* text);
LONG WinQueryWindowText(HWND hwnd, LONG size, char* buf);
BOOL WinSetDlgItemText(HWND dlg, ULONG id, const char* text);
ULONG WinQueryDlgItemText(HWND dlg, ULONG id, LONG size, char* buf);
BOOL WinSetDlgItemShort(HWND dlg, ULONG id, USHORT value, BOOL isSigned);
// FALSE when the text is not a number of the given kind.
BOOL WinQueryDlgItemShort(HWND dlg, ULONG id, SHORT* result, BOOL isSigned);
MRESULT WinSendDlgItemMsg(HWND dlg, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2);


// Beep: the desktop's bell (frequency and duration are not ours to set).
ULONG DosBeep(ULONG frequency, ULONG durationMs);
// Tests hear the beeps instead of the bell (null: the bell again).
void SetBeepHook(std::function<void()> hook);
