// What the parts of the window layer share: the record behind each handle.
// Main thread only, except IsLiveHandle.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "platform/window.h"

class QTimer;

namespace orba::detail {

enum class WindowKind {
  kFrame,    // a frame: top-level, inner (MDI sub-window) or dialog
  kClient,   // the client of a frame, of a registered class
  kControl,  // a built-in control
  kMenu,     // a menu bar or menu
  kHelp,     // a help instance
};

struct WindowRecord {
  HWND handle = nullptr;
  WindowKind kind = WindowKind::kControl;
  std::string className;
  PFNWP proc = nullptr;
  std::vector<uint8_t> words;
  USHORT id = 0;
  HWND parent = nullptr;
  HWND owner = nullptr;
  HWND client = nullptr;  // frames: their client
  QPointer<QWidget> widget;
  std::vector<HWND> children;
  std::map<ULONG, QTimer*> timers;
  std::string text;   // the text of windows that do not show one (clients)
  // Presentation parameters set on this window, by attribute type.
  std::map<ULONG, std::vector<uint8_t>> presParams;
  bool isDialog = false;
  bool dismissed = false;
  ULONG dialogResult = 0;
  bool destroying = false;
};

// A new handle and record for `widget` (which may be null for windows with
// no widget of their own, such as help instances).
WindowRecord* NewRecord(WindowKind kind, const std::string& className, QWidget* widget, HWND parent,
                        HWND owner, USHORT id);
WindowRecord* Find(HWND hwnd);
bool IsLiveHandle(HWND hwnd);  // any thread
// The widget that holds the children of `parent`: the desktop is no widget,
// an MDI client holds them in its viewport.
QWidget* ChildArea(HWND parent);
// Height of the parent's area, for the bottom-left origin.
int ParentAreaHeight(HWND hwnd);
// Calls the window's procedure (main thread); 0 for unknown windows.
MRESULT Dispatch(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Procedures of the built-in kinds.
MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ControlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Makes the widget of a built-in control class; nullptr for unknown classes.
QWidget* CreateControlWidget(const std::string& className, const char* text, ULONG style,
                             const void* ctlData, QWidget* parentWidget);
// Connects the control's Qt signals to WM_COMMAND / WM_CONTROL of its owner.
void ConnectControl(WindowRecord* rec, ULONG style);

// Moves the widget to a rectangle given with the bottom-left origin.
void PlaceWidget(QWidget* w, int parentHeight, LONG x, LONG y, LONG cx, LONG cy);

// Qt events of frames and clients, turned into messages.
void FrameClosing(QWidget* frame);
void ClientResized(QWidget* client, QSize oldSize, QSize newSize);
void WindowActivated(QWidget* w, bool active);

// Gives a top-level frame the menu bar of menu template `id`.
void AttachMenuBar(WindowRecord* frame, ULONG id);

// Ends every modal dialog that runs with DID_CANCEL (the program ends).
void CancelModalDialogs();
// Closes every message box that is shown (the program ends).
void CloseMessageBoxes();
// Cancels every file dialog that is open (the program ends).
void CloseFileDialogs();
// True from the first WM_QUIT until the window system is initialised again:
// the program is ending, and no box waits for a user any more.
bool Ending();

// The message backend and timers' clean-up, used by the window code.
void InstallBackend();
void RemoveBackend();
void StopAllTimers(WindowRecord* rec);

}  // namespace orba::detail
