// Dialog templates and the windows built from them.
//
// A template is a table of items: the first is the frame (class WC_FRAME,
// its control data the frame-creation flags), every other one a control or
// a window of a registered class, created in table order as a child of the
// client (windows) or of the dialog (dialogs).  Positions and sizes are in
// dialog units with the origin at the bottom left of the client; a dialog
// unit is a quarter of the font's average character width across and an
// eighth of its height down.
//
// Each module registers its own templates at start-up (Register...Templates
// of the module, called by the application before the first window); ids
// are unique across the program (app/orbadlg.h holds the application's
// own).  Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "platform/window.h"

struct DialogItem {
  const char* className;  // WC_FRAME, a control class, or a registered class
  const char* text;       // "~" marks a mnemonic
  USHORT id;
  SHORT x, y, cx, cy;     // dialog units, origin bottom left
  ULONG style;
  ULONG ctlData = 0;      // frame: FCF_* flags; entry field, combination box: text limit
};

struct DialogTemplate {
  std::vector<DialogItem> items;
};

// Adds or replaces template `id`.
void RegisterDialogTemplate(ULONG id, const DialogTemplate& tmpl);
// nullptr when no template has that id.
const DialogTemplate* FindDialogTemplate(ULONG id);

// Dialog units to pixels with the application font.
LONG DialogUnitsToPixelsX(LONG du);
LONG DialogUnitsToPixelsY(LONG du);

// Builds a frame window from template `id` inside `parent` (the main client
// for inner windows): a frame with the template frame's style, flags, title
// and id, a client of class `clientClass` sized to the template's size, and
// the other items as children of the client (owner the client).  The frame
// is placed on top and shown.  Returns the frame, 0 when the template or the
// class is unknown.
HWND CreateWindowFromTemplate(ULONG id, HWND parent, const char* clientClass);

// Dialogs: the frame is the dialog window and its procedure `dlgProc`; the
// items are its children.  WM_INITDLG reaches the procedure after the items
// exist (mp2 = createParams).  With parent HWND_DESKTOP the dialog is a
// window of its own, centred on its owner; with any other parent it is a
// page inside that window (a notebook's page when the parent is a notebook).
HWND WinLoadDlg(HWND parent, HWND owner, PFNWP dlgProc, HAB module, ULONG id, void* createParams);
// Runs the dialog modally until WinDismissDlg; returns the dismissal result.
ULONG WinProcessDlg(HWND dlg);
// Load, process and destroy; DID_ERROR when the template is unknown.
ULONG WinDlgBox(HWND parent, HWND owner, PFNWP dlgProc, HAB module, ULONG id, void* createParams);
inline constexpr ULONG DID_ERROR = 0xFFFF;
BOOL WinDismissDlg(HWND dlg, ULONG result);
// Default dialog processing: a command dismisses the dialog with the
// command's id; closing the dialog is the command DID_CANCEL.
MRESULT WinDefDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// For tests: called with each modal dialog once it runs, so that the test
// can fill it in and dismiss it.  Empty to remove.
void SetModalDialogHook(std::function<void(HWND dlg)> hook);
