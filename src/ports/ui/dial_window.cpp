/*
 * Registers the Dial window's class and template and passes its messages to a DialPhase. Each
 * window owns one DialWindow, allocated at WM_CREATE and freed at WM_DESTROY.
 */
#include "ports/dial_window.h"

#include "platform/dialog.h"
#include "platform/phase_window.h"
#include "ports/dial_phase.h"

namespace {

// The window's own data (window word 0): the phase and its view.
struct DialWindow {
  // The phase uses the view, so the view must stay declared first: it is then built before the
  // phase and destroyed after it.
  explicit DialWindow(HWND client) : view(client), phase(client, view, orba::SystemClock()) {}
  WindowPhaseView view;
  DialPhase phase;
};

MRESULT DialProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* window = static_cast<DialWindow*>(WinQueryWindowPtr(hwnd, QWL_USER));
  switch (msg) {
    case WM_CREATE:
      WinSetWindowPtr(hwnd, QWL_USER, new DialWindow(hwnd));
      return nullptr;
    case WM_ACTIVATE:
      TellHelpActiveWindow(hwnd, mp1);
      return nullptr;
    case WM_DESTROY:
      // Cleared before the delete, so a message arriving during it finds no window data and gets
      // the default handling.
      WinSetWindowPtr(hwnd, QWL_USER, nullptr);
      delete window;  // ends the dial wherever it is
      return nullptr;
    default:
      if (window && window->phase.Handle(msg, mp1, mp2)) return nullptr;
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

void RegisterPhaseTemplate() {
  DialogTemplate t;
  t.items = {
      {WC_FRAME, "EMSI-handshake", ID_PHASE_WINDOW, 0, 0, 196, 36, 0, FCF_TITLEBAR},
      {WC_MLE, "", ID_PHASE_STATUS, 2, 2, 192, 32, WS_VISIBLE | MLS_READONLY | MLS_VSCROLL},
  };
  RegisterDialogTemplate(ID_PHASE_WINDOW, t);
}

void RegisterDialWindow(HAB hab) {
  RegisterPhaseTemplate();
  WinRegisterClass(hab, kDialClass, DialProc, 0, sizeof(void*));
}
