// What the Session window and its phase windows (Dial, Handshake, Zmodem)
// have in common on the screen: the view that puts a phase's texts into the
// window's controls.  Main thread only.
#pragma once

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
