#include "protocols/zmodem_window.h"

#include <unistd.h>

#include <QProgressBar>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config_store.h"
#include "config/folder_path.h"
#include "platform/append_field.h"
#include "platform/atoms.h"
#include "platform/debug_mode.h"
#include "platform/dialog.h"
#include "platform/fixed_text.h"
#include "platform/phase_window.h"
#include "platform/qt_window.h"
#include "platform/worker.h"
#include "ports/ports.h"
#include "protocols/zmodem_receiver.h"
#include "protocols/zmodem_sender.h"
#include "protocols/zmodem_transfer.h"

namespace {

// The worker's file progress; meaningful to this window only.
constexpr ULONG UM_ZM_PROGRESS = WM_USER + 40;  // mp1 position, mp2 size
constexpr int kProgressSteps = 1000;
// Fields that change with every block are passed on at most this often.
constexpr int64_t kFieldIntervalMs = 200;
constexpr USHORT kLabelIds[] = {210, 211, 212, 213, 214};

// The window's own data (window word 0).
struct TransferWork {
  TransferArea* area = nullptr;
  std::jthread worker;
  FILE* log = nullptr;
  std::vector<uint8_t> ring;
  QProgressBar* progress = nullptr;
};

// The worker's status sink: atoms posted to the window.  The position,
// time and CPS fields and the progress, which change with every block, are
// posted at most every kFieldIntervalMs; the last value always arrives.
class WindowSink : public orba::TransferSink {
 public:
  WindowSink(const TransferArea& area, orba::Clock& clock) : area_(area), clock_(clock) {}

  void StatusText(int field, const char* text) override {
    bool frequent = field == orba::kFieldPosition || field == orba::kFieldTime || field == orba::kFieldCps;
    if (!frequent) {
      Post(field, text);
      return;
    }
    pending_[Slot(field)] = text;
    if (clock_.NowMs() - lastFieldsMs_ >= kFieldIntervalMs) Flush();
  }
  void Progress(uint32_t position, uint32_t size) override {
    position_ = position;
    size_ = size;
    progressPending_ = true;
    if (clock_.NowMs() - lastFieldsMs_ >= kFieldIntervalMs || position >= size) Flush();
  }
  // Sent, not posted: the Session window reads lastFile while it handles the
  // message, and the next file must not overwrite it before that.  (With a
  // post, a small file sent right after another replaced its entry first,
  // and the session counted and logged it twice.)  The wait ends on a stop.
  void FileDone(int direction) override {
    Flush();
    WinSendMsg(area_.zmodemWindow, UM_FILE_DONE, MPFROMLONG(direction), nullptr);
  }
  void Done(int result) override {
    Flush();
    WinPostMsgRetry(area_.zmodemWindow, area_.direction == 0 ? UM_ZM_SEND_DONE : UM_ZM_RECEIVE_DONE,
                    MPFROMLONG(result), nullptr);
  }

 private:
  static int Slot(int field) { return field == orba::kFieldPosition ? 0 : field == orba::kFieldTime ? 1 : 2; }
  void Post(int field, const char* text) {
    PostStatusText(area_.zmodemWindow, area_.atomTable, text, static_cast<USHORT>(field));
  }
  void Flush() {
    const int fields[] = {orba::kFieldPosition, orba::kFieldTime, orba::kFieldCps};
    for (int i = 0; i < 3; ++i) {
      if (pending_[i].empty()) continue;
      Post(fields[i], pending_[i].c_str());
      pending_[i].clear();
    }
    if (progressPending_) {
      WinPostMsgRetry(area_.zmodemWindow, UM_ZM_PROGRESS, MPFROMLONG(position_), MPFROMLONG(size_));
      progressPending_ = false;
    }
    lastFieldsMs_ = clock_.NowMs();
  }

  const TransferArea& area_;
  orba::Clock& clock_;
  std::string pending_[3];
  uint32_t position_ = 0, size_ = 0;
  bool progressPending_ = false;
  int64_t lastFieldsMs_ = 0;
};

void TransferThread(TransferArea* area) {
  orba::Clock& clock = orba::SystemClock();
  WindowSink sink(*area, clock);
  orba::Line* line = PortLine(area->port);
  if (line == nullptr) {
    // A port that is not open has nothing to transfer on.
    sink.Done(orba::kTransferResultAbort);
    return;
  }
  if (area->direction == 0) {
    orba::RunZmodemSender(*line, *area, clock, sink);
  } else {
    std::string inbound = FolderPath(orba::FieldText(gConfig.paths.inboundPath));
    orba::RunZmodemReceiver(*line, *area, inbound, clock, sink);
  }
}

void EndWorker(TransferWork* work) {
  if (work->worker.joinable()) {
    work->worker.request_stop();
    work->worker.join();
  }
}

// Everything a direction holds, given back once it has ended.
void EndDirection(HWND hwnd, TransferWork* work) {
  EndWorker(work);
  if (work->log) std::fclose(work->log);
  work->log = nullptr;
  WinStopTimer(0, hwnd, kPhaseTimerId);
  if (work->area && work->area->atomTable) {
    WinDestroyAtomTable(work->area->atomTable);
    work->area->atomTable = nullptr;
  }
  if (work->area) work->area->input.buffer = nullptr;
  std::vector<uint8_t>().swap(work->ring);
}

QProgressBar* MakeProgressBar(HWND hwnd) {
  QWidget* client = WinQueryWidget(hwnd);
  if (client == nullptr) return nullptr;
  auto* bar = new QProgressBar(client);
  bar->setRange(0, kProgressSteps);
  bar->setTextVisible(false);
  // Beside the fields, above the status field: dialog units (4, 44) to
  // (196, 50), origin bottom left.
  int top = client->height() - DialogUnitsToPixelsY(50);
  bar->setGeometry(DialogUnitsToPixelsX(4), top, DialogUnitsToPixelsX(192), DialogUnitsToPixelsY(6));
  bar->show();
  return bar;
}

void StartDirection(HWND hwnd, TransferWork* work, TransferArea* area, uint8_t direction) {
  if (orba::gDebugMode) {
    int fd = orba::OpenTraceFile(kZmodemLogName);
    if (fd >= 0 && (work->log = fdopen(fd, "a")) == nullptr) close(fd);
  }
  work->area = area;
  area->zmodemWindow = hwnd;
  area->atomTable = WinCreateAtomTable();
  work->ring.assign(kInputRingSize, 0);
  area->input = InputRing{work->ring.data(), 0, 0};
  for (USHORT id : {orba::kFieldPosition, orba::kFieldStatus, orba::kFieldName, orba::kFieldSize,
                    orba::kFieldTime, orba::kFieldDate, orba::kFieldCps, orba::kFieldCrc})
    WinSetDlgItemText(hwnd, id, "");
  if (work->progress == nullptr) work->progress = MakeProgressBar(hwnd);
  if (work->progress) work->progress->setValue(0);
  WinShowWindow(WinQueryWindow(hwnd, QW_PARENT), 1);
  area->direction = direction;
  WinSetDlgItemText(hwnd, ID_ZMODEM_DIRECTION, direction == 0 ? "Sent:" : "Rcvd:");
  work->worker = orba::StartWorker([area](std::stop_token) { TransferThread(area); });
  WinStartTimer(0, hwnd, kPhaseTimerId, kPhaseTimerMs);
}

void ShowStatus(HWND hwnd, TransferWork* work, ATOM atom, USHORT control) {
  if (work->area == nullptr || work->area->atomTable == nullptr) return;
  char text[100];
  WinQueryAtomName(work->area->atomTable, atom, text, sizeof text);
  WinDeleteAtom(work->area->atomTable, atom);
  if (control != orba::kFieldStatus) {
    WinSetDlgItemText(hwnd, control, text);
    return;
  }
  if (work->log) std::fprintf(work->log, "%s\r\n", text);
  AppendToField(WinWindowFromID(hwnd, orba::kFieldStatus), text);
}

void WatchCarrier(HWND hwnd, TransferWork* work) {
  if (work->area == nullptr || PortCarrier(work->area->port) != 0) return;
  WinStopTimer(0, hwnd, kPhaseTimerId);
  EndWorker(work);  // before the port is touched
  PortFlushOutput(work->area->port);
  PortFlushInput(work->area->port);
  // "Carrier lost" is shown when this message arrives, after the texts the
  // worker had posted before it was ended.
  WinPostMsg(hwnd, work->area->direction == 0 ? UM_ZM_SEND_DONE : UM_ZM_RECEIVE_DONE,
             MPFROMLONG(orba::kTransferResultCarrierLost), nullptr);
}

MRESULT ZmodemProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* work = static_cast<TransferWork*>(WinQueryWindowPtr(hwnd, QWL_USER));
  switch (msg) {
    case WM_CREATE:
      WinSetWindowPtr(hwnd, QWL_USER, new TransferWork);
      return nullptr;
    case UM_ZM_SEND:
    case UM_ZM_RECEIVE:
      StartDirection(hwnd, work, PVOIDFROMMP<TransferArea>(mp1), msg == UM_ZM_SEND ? 0 : 1);
      return nullptr;
    case WM_TIMER:
      if (LONGFROMMP(mp1) == static_cast<intptr_t>(kPhaseTimerId)) WatchCarrier(hwnd, work);
      return nullptr;
    case UM_STATUS_TEXT:
      ShowStatus(hwnd, work, static_cast<ATOM>(LONGFROMMP(mp1)), static_cast<USHORT>(LONGFROMMP(mp2)));
      return nullptr;
    case UM_ZM_PROGRESS:
      if (work->progress) {
        auto position = static_cast<uint64_t>(static_cast<uint32_t>(LONGFROMMP(mp1)));
        auto size = static_cast<uint64_t>(static_cast<uint32_t>(LONGFROMMP(mp2)));
        uint64_t value = size == 0 || position >= size ? kProgressSteps : position * kProgressSteps / size;
        work->progress->setValue(static_cast<int>(value));
      }
      return nullptr;
    case UM_FILE_DONE:
      // The Session window reads lastFile while it handles the message.
      if (work->area) WinSendMsg(work->area->sessionWindow, UM_FILE_DONE, mp1, mp2);
      return nullptr;
    case UM_ZM_SEND_DONE:
    case UM_ZM_RECEIVE_DONE:
      if (LONGFROMMP(mp1) == orba::kTransferResultCarrierLost)
        AppendToField(WinWindowFromID(hwnd, orba::kFieldStatus), "Carrier lost");  // not in the log
      EndDirection(hwnd, work);
      WinShowWindow(WinQueryWindow(hwnd, QW_PARENT), 0);
      if (work->area) WinPostMsg(work->area->sessionWindow, msg, mp1, mp2);
      return nullptr;
    case WM_ACTIVATE:
      TellHelpActiveWindow(hwnd, mp1);
      return nullptr;
    case WM_DESTROY:
      if (work) {
        EndDirection(hwnd, work);
        // A file left open by a worker that was ended keeps what it holds.
        if (work->area && work->area->file >= 0) {
          ::close(work->area->file);
          work->area->file = -1;
        }
        delete work;
      }
      WinSetWindowPtr(hwnd, QWL_USER, nullptr);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

void RegisterZmodemWindow(HAB hab) {
  using namespace orba;
  DialogTemplate t;
  t.items = {
      {WC_FRAME, "", ID_ZMODEM_WINDOW, 0, 0, 200, 96, 0, FCF_DLGBORDER},
      {WC_STATIC, "Filename:", kLabelIds[0], 4, 86, 40, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "", kFieldName, 46, 86, 150, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "Size:", kLabelIds[1], 4, 76, 40, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "", kFieldSize, 46, 76, 56, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "FileDate:", kLabelIds[2], 104, 76, 40, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "", kFieldDate, 146, 76, 52, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "Sent:", ID_ZMODEM_DIRECTION, 4, 66, 40, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "", kFieldPosition, 46, 66, 56, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "time:", kLabelIds[3], 104, 66, 40, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "", kFieldTime, 146, 66, 52, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "CPS:", kLabelIds[4], 4, 56, 40, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "", kFieldCps, 46, 56, 56, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "", kFieldCrc, 104, 56, 60, 8, WS_VISIBLE | SS_TEXT},
      {WC_MLE, "", kFieldStatus, 2, 2, 196, 40, WS_VISIBLE | MLS_READONLY | MLS_VSCROLL},
  };
  RegisterDialogTemplate(ID_ZMODEM_WINDOW, t);
  WinRegisterClass(hab, kZmodemClass, ZmodemProc, 0, sizeof(void*));
}
