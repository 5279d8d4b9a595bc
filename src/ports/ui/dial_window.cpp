/*
 * Describes the phase window as a titled frame around a read-only status field, and binds the dial
 * class to its phase-specific window procedure.
 */
#include "ports/dial_window.h"

#include "platform/dialog.h"
#include "platform/phase_window.h"
#include "ports/dial_phase.h"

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
  // The last argument reserves room for one pointer in each window of the class.
  WinRegisterClass(hab, kDialClass, PhaseWindowProc<DialPhase>, 0, sizeof(void*));
}
