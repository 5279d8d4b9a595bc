#include "protocols/handshake_window.h"

#include <memory>
#include <thread>

#include "fido/session_records.h"
#include "platform/append_field.h"
#include "platform/atoms.h"
#include "platform/messaging.h"
#include "platform/phase_window.h"
#include "ports/dial_window.h"
#include "ports/ports.h"
#include "protocols/handshake_controller.h"

namespace {

// The worker's two reports to this window (mp1 the result).
constexpr ULONG UM_HS_EMSI_DONE = WM_USER + 21;
constexpr ULONG UM_HS_WAZOO_DONE = WM_USER + 22;

void AppendStatusText(HWND client, const char* text) {
  AppendToField(WinWindowFromID(client, ID_PHASE_STATUS), text);
}

// The worker's reports: status texts as atoms for field 301, the two
// completions as posts to the window.  The carrier watch reports from the
// main thread through the same sink: its text goes into the field at once,
// its completion is queued behind the worker's posts.
class WindowSink final : public orba::HandshakeSink {
 public:
  WindowSink(HWND window, HATOMTBL table) : window_(window), table_(table), owner_(std::this_thread::get_id()) {}
  void Status(const char* text) override {
    if (std::this_thread::get_id() == owner_) {
      AppendStatusText(window_, text);
    } else {
      PostStatusText(window_, table_, text, ID_PHASE_STATUS);
    }
  }
  void EmsiDone(int result) override { WinPostMsgRetry(window_, UM_HS_EMSI_DONE, MPFROMLONG(result), nullptr); }
  void WazooDone(int result) override { WinPostMsgRetry(window_, UM_HS_WAZOO_DONE, MPFROMLONG(result), nullptr); }

 private:
  HWND window_;
  HATOMTBL table_;
  std::thread::id owner_;
};

// The window's own data (window word 0).  One handshake per window.
struct HandshakeWindowData {
  HandshakeResult* resultArea = nullptr;
  HATOMTBL atomTable = nullptr;
  PortSettings lineSettings{};  // what EMSI announces; outlives the worker
  std::unique_ptr<WindowSink> sink;
  std::unique_ptr<orba::HandshakeController> controller;
};

HWND FrameOf(HWND client) { return WinQueryWindow(client, QW_PARENT); }

void Start(HWND hwnd, HandshakeWindowData* data, HandshakeResult* result) {
  data->resultArea = result;
  data->atomTable = WinCreateAtomTable();
  data->sink = std::make_unique<WindowSink>(hwnd, data->atomTable);
  WinStartTimer(0, hwnd, kPhaseTimerId, kPhaseTimerMs);
  WinShowWindow(FrameOf(hwnd), 1);
  orba::Line* line = PortLine(result->port);
  if (line == nullptr) {
    // A port that is not open has no carrier: the watch's outcome at once.
    AppendStatusText(hwnd, "Carrier lost");
    WinPostMsg(hwnd, UM_HS_EMSI_DONE, MPFROMLONG(HS_CARRIER_LOST), nullptr);
    return;
  }
  data->controller = std::make_unique<orba::HandshakeController>(*line, orba::SystemClock(), *data->sink);
  data->controller->Start(result, orba::HandshakeLineSettings(result->port, &data->lineSettings));
}

// Ends the worker (the controller joins it) and releases what the running
// handshake held.  Safe to call more than once.
void Release(HWND hwnd, HandshakeWindowData* data) {
  WinStopTimer(0, hwnd, kPhaseTimerId);
  if (data->atomTable) {
    WinDestroyAtomTable(data->atomTable);
    data->atomTable = nullptr;
  }
}

void Complete(HWND hwnd, HandshakeWindowData* data, uint8_t protocolKind, int result) {
  // Only the first completion counts: a carrier loss seen while the
  // worker's own report was still queued makes a second one.
  if (data->resultArea == nullptr) return;
  if (data->controller && !data->controller->Complete(protocolKind, result)) return;
  WinShowWindow(FrameOf(hwnd), 0);
  Release(hwnd, data);
  HWND session = data->resultArea->sessionWindow;
  data->resultArea = nullptr;
  WinPostMsg(session, UM_HS_DONE, MPFROMLONG(result), nullptr);
}

MRESULT HandshakeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* data = static_cast<HandshakeWindowData*>(WinQueryWindowPtr(hwnd, QWL_USER));
  switch (msg) {
    case WM_CREATE:
      WinSetWindowPtr(hwnd, QWL_USER, new HandshakeWindowData);
      return nullptr;
    case UM_HS_START:
      if (data && !data->sink) Start(hwnd, data, PVOIDFROMMP<HandshakeResult>(mp1));
      return nullptr;
    case WM_TIMER:
      if (data && data->controller && SHORT1FROMMP(mp1) == kPhaseTimerId && !data->controller->WatchCarrier())
        WinStopTimer(0, hwnd, kPhaseTimerId);
      return nullptr;
    case UM_STATUS_TEXT:
      // Every text goes to field 301, whatever control the post names.
      if (data && data->atomTable)
        AppendStatusAtom(WinWindowFromID(hwnd, ID_PHASE_STATUS), data->atomTable, static_cast<ATOM>(LONGFROMMP(mp1)));
      return nullptr;
    case UM_HS_EMSI_DONE:
    case UM_HS_WAZOO_DONE:
      if (data)
        Complete(hwnd, data, msg == UM_HS_EMSI_DONE ? PROTOCOL_EMSI : PROTOCOL_WAZOO,
                 static_cast<int>(LONGFROMMP(mp1)));
      return nullptr;
    case WM_ACTIVATE:
      TellHelpActiveWindow(hwnd, mp1);
      return nullptr;
    case WM_DESTROY:
      WinSetWindowPtr(hwnd, QWL_USER, nullptr);
      if (data) {
        data->controller.reset();  // ends a running worker before the table goes
        Release(hwnd, data);
        delete data;
      }
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

void RegisterHandshakeWindow(HAB hab) {
  RegisterPhaseTemplate();
  WinRegisterClass(hab, kHandshakeClass, HandshakeProc, 0, sizeof(void*));
}
