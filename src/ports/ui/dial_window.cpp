#include "ports/dial_window.h"

#include <thread>

#include "fido/session_records.h"
#include "platform/atoms.h"
#include "platform/dialog.h"
#include "platform/phase_window.h"
#include "platform/worker.h"
#include "ports/dialer.h"

namespace {

// The window's own data (window word 0).
struct DialHolder {
  DialArea* area = nullptr;
  std::jthread dialThread;  // the dial writer is owned by the dial itself
};

class StatusToWindow : public DialReporter {
 public:
  explicit StatusToWindow(const DialArea& area) : area_(area) {}
  void StatusText(const char* text) override {
    PostStatusText(area_.dialWindow, area_.atomTable, text, ID_PHASE_STATUS);
  }

 private:
  const DialArea& area_;
};

void DialThread(DialArea* area) {
  StatusToWindow reporter(*area);
  int result = RunDial(*area, reporter, orba::SystemClock());
  if (result == DIAL_STOPPED) return;
  WinPostMsgRetry(area->dialWindow, UM_DIAL_DONE, MPFROMLONG(result), nullptr);
}

void EndDial(DialHolder* holder) {
  if (holder->dialThread.joinable()) {
    holder->dialThread.request_stop();
    holder->dialThread.join();
  }
  if (holder->area && holder->area->atomTable) {
    WinDestroyAtomTable(holder->area->atomTable);
    holder->area->atomTable = nullptr;
  }
}

MRESULT DialProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* holder = static_cast<DialHolder*>(WinQueryWindowPtr(hwnd, QWL_USER));
  switch (msg) {
    case WM_CREATE:
      WinSetWindowPtr(hwnd, QWL_USER, new DialHolder);
      return nullptr;
    case UM_DIAL_START: {
      DialArea* area = PVOIDFROMMP<DialArea>(mp1);
      holder->area = area;
      WinShowWindow(WinQueryWindow(hwnd, QW_PARENT), 1);
      area->dialWindow = hwnd;
      area->atomTable = WinCreateAtomTable();
      holder->dialThread = orba::StartWorker([area](std::stop_token) { DialThread(area); });
      return nullptr;
    }
    case UM_STATUS_TEXT:
      if (holder->area && holder->area->atomTable)
        AppendStatusAtom(WinWindowFromID(hwnd, ID_PHASE_STATUS), holder->area->atomTable,
                         static_cast<ATOM>(LONGFROMMP(mp1)));
      return nullptr;
    case UM_DIAL_DONE:
      WinShowWindow(WinQueryWindow(hwnd, QW_PARENT), 0);
      EndDial(holder);  // the thread has posted its last message
      WinPostMsg(holder->area->sessionWindow, UM_DIAL_DONE, mp1, mp2);
      return nullptr;
    case WM_ACTIVATE:
      TellHelpActiveWindow(hwnd, mp1);
      return nullptr;
    case WM_DESTROY:
      if (holder) EndDial(holder);
      delete holder;
      WinSetWindowPtr(hwnd, QWL_USER, nullptr);
      return nullptr;
    default:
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
