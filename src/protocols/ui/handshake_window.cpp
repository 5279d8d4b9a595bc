/*
 * Registers the phase template and a window class whose procedure is built around HandshakePhase.
 */
#include "protocols/handshake_window.h"

#include "platform/phase_window.h"
#include "ports/dial_window.h"

void RegisterHandshakeWindow(HAB hab) {
  RegisterPhaseTemplate();
  WinRegisterClass(hab, kHandshakeClass, PhaseWindowProc<HandshakePhase>, 0, sizeof(void*));
}
