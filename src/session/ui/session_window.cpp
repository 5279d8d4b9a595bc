#include "session/session_window.h"

#include <QMdiArea>

#include "platform/dialog.h"
#include "platform/help.h"
#include "platform/qt_window.h"
#include "ports/dial_window.h"
#include "ports/dialer.h"
#include "protocols/handshake_controller.h"
#include "protocols/handshake_window.h"
#include "protocols/zmodem_transfer.h"
#include "protocols/zmodem_window.h"
#include "session/session_ids.h"
#include "session/session_list.h"

namespace {

// The phase windows' templates and classes.
HWND BuildDefaultPhase(PhaseKind kind, HWND sessionClient) {
  switch (kind) {
    case PhaseKind::kDial:
      return CreateWindowFromTemplate(ID_PHASE_WINDOW, sessionClient, kDialClass);
    case PhaseKind::kHandshake:
      return CreateWindowFromTemplate(ID_PHASE_WINDOW, sessionClient, kHandshakeClass);
    case PhaseKind::kZmodem:
      return CreateWindowFromTemplate(ID_ZMODEM_WINDOW, sessionClient, kZmodemClass);
  }
  return nullptr;
}

PhaseStarter& Starter() {
  static PhaseStarter starter = BuildDefaultPhase;
  return starter;
}

SessionServices MakeServices(HWND client) {
  SessionServices s;
  s.buildPhase = [client](PhaseKind kind) {
    HWND frame = BuildPhaseWindow(kind, client);
    return PhaseWindow{frame, frame ? WinWindowFromID(frame, FID_CLIENT) : nullptr};
  };
  s.destroyWindow = [](HWND frame) { WinDestroyWindow(frame); };
  s.destroySessionFrame = [client] { WinDestroyWindow(WinQueryWindow(client, QW_PARENT)); };
  s.showClient = [client](bool visible) { WinShowWindow(client, visible); };
  s.setField = [client](int id, const std::string& text) { WinSetDlgItemText(client, id, text.c_str()); };
  FillLineServices(&s);
  return s;
}

MRESULT SessionWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* controller = static_cast<SessionController*>(WinQueryWindowPtr(hwnd, QWL_USER));
  switch (msg) {
    case WM_CREATE:
      // The phase windows are inner windows of this client, over the
      // dialog background colour.
      if (auto* area = qobject_cast<QMdiArea*>(WinQueryWidget(hwnd))) {
        area->setBackground(area->palette().brush(QPalette::Window));
      }
      WinSetWindowPtr(hwnd, QWL_USER, new SessionController(hwnd, MakeServices(hwnd)));
      return nullptr;
    case WM_DESTROY:
      WinSetWindowPtr(hwnd, QWL_USER, nullptr);
      delete controller;  // destroys the phase window that still runs
      return nullptr;
    case WM_ACTIVATE:
      TellHelpActiveWindow(hwnd, mp1);
      return nullptr;
    case UM_SESSION_START:
    case UM_DIAL_DONE:
    case UM_HS_DONE:
    case UM_ZM_SEND_DONE:
    case UM_ZM_RECEIVE_DONE:
    case UM_FILE_DONE:
    case UM_SESSION_END:
    case WM_CLOSE:
      // WM_CLOSE must not reach the default procedure: it would end the program.
      return controller != nullptr ? controller->Handle(msg, mp1, mp2) : nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

HWND BuildPhaseWindow(PhaseKind kind, HWND sessionClient) {
  HWND frame = Starter()(kind, sessionClient);
  // Phase windows sit at (2, 40) dialog units from the client's lower left corner.
  if (frame)
    WinSetWindowPos(frame, HWND_TOP, DialogUnitsToPixelsX(2), DialogUnitsToPixelsY(40), 0, 0, SWP_MOVE | SWP_ZORDER);
  return frame;
}

void SetPhaseStarter(PhaseStarter starter) { Starter() = starter ? std::move(starter) : BuildDefaultPhase; }

void RegisterSessionWindow(HAB hab) {
  WinRegisterClass(hab, kSessionClass, SessionWndProc, CS_MDICLIENT, sizeof(void*));
  // The phase windows that the default starter builds.
  RegisterDialWindow(hab);
  RegisterHandshakeWindow(hab);
  RegisterZmodemWindow(hab);
  // The client is sized to its phase windows: the largest, the Zmodem
  // window (200 by 96 dialog units with its frame's border and title, some
  // 16 more), sits at (2, 40) and reaches to about 152; the node's people
  // and place on the left and its address and phone on the right lie above
  // it.
  DialogTemplate tmpl;
  tmpl.items = {
      {WC_FRAME, "Session", IDD_SESSION, 0, 0, 208, 190, 0, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER},
      {WC_ENTRYFIELD, "", kFieldSysop, 4, 180, 114, 9, ES_READONLY | WS_VISIBLE, 40},
      {WC_ENTRYFIELD, "", kFieldSystem, 4, 171, 114, 9, ES_READONLY | WS_VISIBLE, 40},
      {WC_ENTRYFIELD, "", kFieldCity, 4, 162, 114, 9, ES_READONLY | WS_VISIBLE, 40},
      {WC_ENTRYFIELD, "", kFieldAddress, 122, 180, 82, 9, ES_READONLY | WS_VISIBLE, 24},
      {WC_ENTRYFIELD, "", kFieldPhone, 122, 171, 82, 9, ES_READONLY | WS_VISIBLE, 40},
  };
  RegisterDialogTemplate(IDD_SESSION, tmpl);
}

void StartSessionWindow(SessionEntry* entry, HWND mainClient) {
  HWND frame = CreateWindowFromTemplate(IDD_SESSION, mainClient, kSessionClass);
  entry->sessionWindow = frame;
  WinSendMsg(WinWindowFromID(frame, FID_CLIENT), UM_SESSION_START, MPFROMP(entry), nullptr);
}
