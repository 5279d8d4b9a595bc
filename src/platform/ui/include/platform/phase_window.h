// What the Session window and its phase windows (Dial, Handshake, Zmodem)
// have in common on the screen: the view that puts a phase's texts into the
// window's controls.  Main thread only.
#pragma once

#include "platform/clock.h"
#include "platform/help.h"  // TellHelpActiveWindow
#include "platform/phase_runner.h"
#include "platform/window.h"

// The phase's window: `client` is the phase window's client; its frame is
// shown and hidden, its multi-line fields take appended lines, its static
// fields their texts.
class WindowPhaseView : public orba::PhaseView {
 public:
  explicit WindowPhaseView(HWND client) : client_(client) {}
  void Show(bool visible) override;
  void Append(USHORT field, const char* text) override;
  void SetText(USHORT field, const char* text) override;

 protected:
  HWND client_;
};

// The window procedure of a phase window whose phase (DialPhase,
// HandshakePhase, ZmodemPhase) is shown through a `View`.  Window word 0
// holds the phase and its view, made at WM_CREATE; WM_DESTROY deletes them,
// which ends the phase's worker wherever it is.  The phase handles its own
// messages, everything else goes to the default procedure.
template <typename Phase, typename View = WindowPhaseView>
MRESULT PhaseWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  struct Window {
    explicit Window(HWND client) : view(client), phase(client, view, orba::SystemClock()) {}
    View view;
    Phase phase;
  };
  auto* window = static_cast<Window*>(WinQueryWindowPtr(hwnd, QWL_USER));
  switch (msg) {
    case WM_CREATE:
      WinSetWindowPtr(hwnd, QWL_USER, new Window(hwnd));
      return nullptr;
    case WM_ACTIVATE:
      TellHelpActiveWindow(hwnd, mp1);
      return nullptr;
    case WM_DESTROY:
      WinSetWindowPtr(hwnd, QWL_USER, nullptr);
      delete window;
      return nullptr;
    default:
      if (window && window->phase.Handle(msg, mp1, mp2)) return nullptr;
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}
