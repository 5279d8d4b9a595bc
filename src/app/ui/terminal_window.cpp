/*
 * Shows the raw traffic of a COM port in a text field, one port per window. OpenTerminalWindow
 * creates the frame and sends UM_INIT, on which Init claims the port and starts a reader beside
 * the main thread. The reader posts what arrives to the client window, where UM_STATUS_TEXT puts
 * it into the field, while FieldFilter sends typed characters straight to the port. WM_DESTROY
 * must stop the reader before the port is released and the window's data deleted. gOpenFrames lets
 * the presentation parameters of windows still open be saved.
 */
#include "app/terminal_window.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/orbadlg.h"
#include "config/config_store.h"
#include "platform/dialog.h"
#include "platform/help.h"
#include "platform/log.h"
#include "platform/menu.h"
#include "platform/phase_runner.h"
#include "platform/pres_params.h"
#include "platform/qt_window.h"
#include "platform/window.h"
#include "platform/worker.h"
#include "ports/ports.h"
#include "session/scheduler.h"

namespace {

class FieldFilter;

// One per client window, made by Init and deleted by Destroy; the pointer sits in the window's
// QWL_USER slot. The filter has no Qt parent, so Destroy deletes it by hand.
struct TerminalData {
  PortId port;
  HWND client = nullptr;
  std::unique_ptr<orba::PhaseRunner> reader;  // reads the port, posts what came
  QPlainTextEdit* field = nullptr;
  FieldFilter* filter = nullptr;
  HWND popup = nullptr;
};

TerminalData* DataOf(HWND client) { return static_cast<TerminalData*>(WinQueryWindowPtr(client, QWL_USER)); }

// The frames of the open Terminal windows, oldest first.
std::vector<HWND> gOpenFrames;

void ShowPopup(TerminalData* data, const QPoint& at) {
  if (!data->popup) return;
  QWidget* area = WinQueryWidget(data->client);
  QPoint p = data->field->viewport()->mapTo(area, at);
  // Qt measures y down from the top, the window calls up from the bottom: a click at y 30 in an
  // area 200 high becomes 170.
  WinPopupMenu(data->client, data->client, data->popup, p.x(), area->height() - p.y(), IDM_TERMINAL_DELETE, 0);
  if (auto* menu = qobject_cast<QMenu*>(WinQueryWidget(data->popup)))
    menu->setActiveAction(WinQueryMenuAction(data->popup, IDM_TERMINAL_DELETE));
}

// The field's own handling: a typed character goes to the port instead of
// into the field (the field shows the modem's echo); keys without a
// character scroll and select as usual.  A double click of button 2 opens
// the popup menu.
class FieldFilter : public QObject {
 public:
  explicit FieldFilter(TerminalData* data) : data_(data) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      std::string bytes = orba::ToSystemText(key->text());
      if (bytes.empty()) return false;
      uint32_t written = 0;
      WriteToPort(data_->port, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
      return true;
    }
    // Mouse events of the edit field reach its viewport, not the field itself, so the filter sits
    // on both.
    if (event->type() == QEvent::MouseButtonDblClick && watched == data_->field->viewport()) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::RightButton) return false;
      ShowPopup(data_, mouse->position().toPoint());
      return true;
    }
    return false;
  }

 private:
  TerminalData* data_;
};

// The device handle of a COM port; 0 for an ISDN port.
uint32_t ComHandle(const PortId& port) {
  return port.kind == PORT_COM && port.port < gConfig.comPorts.size() ? gConfig.comPorts[port.port].handle : 0;
}

// Polls the port; what arrived goes to the window, at most 99 characters at
// a time, as text (up to a zero byte).
void ReadPort(TerminalData* data) {
  while (!orba::StopRequested()) {
    uint16_t waiting = PortRxCount(data->port);
    if (waiting == 0) {
      (void)orba::InterruptibleSleep(100);  // the loop tests the stop
      continue;
    }
    char text[kTerminalChunk + 1];
    uint32_t got = 0;
    // Reading at most one chunk leaves room for the terminator: with 250 characters waiting and a
    // chunk of 99, the reads ask for 99, 99 and 52.
    int rc = ReadFromPort(data->port, text, waiting < kTerminalChunk ? waiting : kTerminalChunk, &got);
    if (rc != 0) {
      WriteLog("rc=%d hCom=%d read=%d\n", rc, static_cast<int>(ComHandle(data->port)), static_cast<int>(got));
      continue;
    }
    text[got] = '\0';
    if (text[0] != '\0') data->reader->PostStatus(ID_TERMINAL_FIELD, text);
  }
}

void SetPortState(const PortId& port, uint8_t state) {
  if (uint8_t* entryState = PortState(port)) *entryState = state;
}

void Init(HWND client, const PortId& port) {
  auto* data = new TerminalData;
  WinSetWindowPtr(client, QWL_USER, data);
  data->port = port;
  data->client = client;
  data->reader = std::make_unique<orba::PhaseRunner>(client);
  HWND field = WinWindowFromID(client, ID_TERMINAL_FIELD);
  data->field = qobject_cast<QPlainTextEdit*>(WinQueryWidget(field));
  // From here OpenTerminalWindow refuses this port until Destroy frees it.
  SetPortState(port, PORT_IN_USE);
  if (data->field) {
    data->filter = new FieldFilter(data);
    data->field->installEventFilter(data->filter);
    data->field->viewport()->installEventFilter(data->filter);
    // Button 2 belongs to the popup menu, not to the field's own menu.
    data->field->setContextMenuPolicy(Qt::PreventContextMenu);
  }
  data->popup = WinLoadMenu(client, 0, IDM_TERMINAL_POPUP);
  AppendPresParamItems(data->popup, field);
  // The reader uses data->port and data->reader through a bare pointer, so both must be set first
  // and must outlive it.
  data->reader->Start([data] { ReadPort(data); });
  RECTL r{};
  WinQueryWindowRect(client, &r);
  WinSetWindowPos(field, nullptr, 0, 0, r.xRight, r.yTop, SWP_MOVE | SWP_SIZE);
  WinShowWindow(WinQueryWindow(client, QW_PARENT), 1);
  if (data->field) data->field->setFocus();
}

void InsertReceived(TerminalData* data, MPARAM atom) {
  std::string text = data->reader->TakeStatus(atom);
  if (data->field && !text.empty()) data->field->insertPlainText(orba::FromSystemText(text.data(), text.size()));
}

// Saves and unlists the frame before testing data, so a window whose Init did not run leaves no
// stale handle in gOpenFrames.
void Destroy(HWND client) {
  HWND frame = WinQueryWindow(client, QW_PARENT);
  SavePresParams(frame, &gConfig.presParams);
  std::erase(gOpenFrames, frame);
  TerminalData* data = DataOf(client);
  if (!data) return;
  data->reader->Finish();  // asks the reader to stop and waits for it
  if (data->field) {
    data->field->removeEventFilter(data->filter);
    data->field->viewport()->removeEventFilter(data->filter);
  }
  delete data->filter;
  // Must follow the reader's end, or a new window could open the port while the old reader still
  // took its bytes.
  SetPortState(data->port, PORT_FREE);
  // Messages that arrive later find null instead of the deleted data.
  WinSetWindowPtr(client, QWL_USER, nullptr);
  delete data;
}

MRESULT TerminalProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  TerminalData* data = DataOf(hwnd);
  switch (msg) {
    case UM_INIT:
      // A repeated UM_INIT is ignored; it would start a second reader and lose track of the first
      // data.
      if (!data && mp2) Init(hwnd, *PVOIDFROMMP<PortId>(mp2));
      return nullptr;
    case UM_STATUS_TEXT:
      if (data) InsertReceived(data, mp1);
      return nullptr;
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == IDM_TERMINAL_DELETE) {
        if (data && data->field) data->field->clear();
        return nullptr;
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_SIZE:
      // Finds the field by its ID rather than through data, so a size message that comes before
      // UM_INIT is handled too.
      WinSetWindowPos(WinWindowFromID(hwnd, ID_TERMINAL_FIELD), nullptr, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2),
                      SWP_MOVE | SWP_SIZE);
      return nullptr;
    case WM_ACTIVATE:
      TellHelpActiveWindow(hwnd, mp1);
      return nullptr;
    case WM_CLOSE:
      WinDestroyWindow(WinQueryWindow(hwnd, QW_PARENT));
      return nullptr;
    case WM_DESTROY:
      Destroy(hwnd);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

void RegisterTerminalWindow(HAB hab) {
  WinRegisterClass(hab, kTerminalClass, TerminalProc, 0, sizeof(void*));
  RegisterDialogTemplate(IDD_TERMINAL, {{
      {WC_FRAME, "Terminal", IDD_TERMINAL, 20, 20, 300, 150, 0,
       FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX},
      {WC_MLE, "", ID_TERMINAL_FIELD, 0, 0, 300, 150, WS_VISIBLE | MLS_HSCROLL | MLS_VSCROLL},
  }});
  RegisterMenuTemplate(IDM_TERMINAL_POPUP, {{IDM_TERMINAL_DELETE, "~Delete", nullptr, {}}});
}

// Returns null with a beep when the index is past the table or the port is in use or unavailable,
// and null without one when there is no client window.
HWND OpenTerminalWindow(HWND mainClient, uint16_t comPortIndex) {
  if (comPortIndex >= gConfig.comPorts.size() || gConfig.comPorts[comPortIndex].state != PORT_FREE) {
    DosBeep(80, 100);
    return nullptr;
  }
  HWND frame = CreateWindowFromTemplate(IDD_TERMINAL, mainClient, kTerminalClass);
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  if (!client) return nullptr;
  gOpenFrames.push_back(frame);
  OfferPresParamChanges(frame);
  RestorePresParams(frame, gConfig.presParams);
  PortId port{PORT_COM, 0, comPortIndex};
  // Sent, not posted: Init has copied the port by the time this call returns and the local goes
  // away.
  WinSendMsg(client, UM_INIT, nullptr, MPFROMP(&port));
  return frame;
}

// Windows already closed saved theirs in Destroy; this covers those still open.
void SaveTerminalPresParams() {
  for (HWND frame : gOpenFrames) SavePresParams(frame, &gConfig.presParams);
}
