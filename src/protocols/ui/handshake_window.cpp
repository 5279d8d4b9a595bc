/*
 * Ties the lifetime of a handshake phase to its window: the pair of view and phase is allocated at
 * WM_CREATE, kept in the window word and deleted at WM_DESTROY. Messages without a case of their
 * own go to the phase first, and to the default procedure if it declines them.
 */
#include "protocols/handshake_window.h"

#include "platform/phase_window.h"
#include "ports/dial_window.h"

namespace {

// The window's own data (window word 0): the phase and its view.
struct HandshakeWindow {
  explicit HandshakeWindow(HWND client) : view(client), phase(client, view, orba::SystemClock()) {}
  WindowPhaseView view;
  HandshakePhase phase;
};

MRESULT HandshakeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* window = static_cast<HandshakeWindow*>(WinQueryWindowPtr(hwnd, QWL_USER));
  switch (msg) {
    case WM_CREATE:
      WinSetWindowPtr(hwnd, QWL_USER, new HandshakeWindow(hwnd));
      return nullptr;
    case WM_ACTIVATE:
      TellHelpActiveWindow(hwnd, mp1);
      return nullptr;
    case WM_DESTROY:
      // Cleared before the delete, so a message that arrives while the phase is being torn down
      // finds no object.
      WinSetWindowPtr(hwnd, QWL_USER, nullptr);
      delete window;  // ends the handshake wherever it is
      return nullptr;
    default:
      if (window && window->phase.Handle(msg, mp1, mp2)) return nullptr;
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

void RegisterHandshakeWindow(HAB hab) {
  RegisterPhaseTemplate();
  WinRegisterClass(hab, kHandshakeClass, HandshakeProc, 0, sizeof(void*));
}
