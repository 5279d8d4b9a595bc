#include "protocols/zmodem_phase.h"

#include <unistd.h>

#include <string>

#include "config/config_store.h"
#include "config/folder_path.h"
#include "platform/debug_mode.h"
#include "platform/fixed_text.h"
#include "platform/messaging.h"
#include "ports/ports.h"
#include "protocols/zmodem_receiver.h"
#include "protocols/zmodem_sender.h"

namespace {

// The worker's file progress; meaningful to the phase only.
constexpr ULONG UM_ZM_PROGRESS = WM_USER + 40;  // mp1 position, mp2 size
constexpr int kProgressSteps = 1000;
// Fields that change with every block are passed on at most this often.
constexpr int64_t kFieldIntervalMs = 200;

// The worker's status sink: texts and reports posted to the phase.  The
// position, time and CPS fields, the progress and (without DEBUG, when the
// transfer log is not written) the status line of each data block, which
// change with every block, are posted at most every kFieldIntervalMs; the
// last value always arrives, and a block's line before any later line.
class PhaseSink final : public orba::TransferSink {
 public:
  PhaseSink(orba::PhaseRunner& runner, const TransferArea& area, orba::Clock& clock)
      : runner_(runner), area_(area), clock_(clock) {}

  void StatusText(int field, const char* text) override {
    bool frequent = field == orba::kFieldPosition || field == orba::kFieldTime || field == orba::kFieldCps;
    if (!frequent) {
      if (field == orba::kFieldStatus) FlushBlockLine();
      Post(field, text);
      return;
    }
    pending_[Slot(field)] = text;
    FlushWhenDue();
  }
  void BlockStatusText(const char* text) override {
    // The transfer log gets every line.
    if (orba::gDebugMode) {
      Post(orba::kFieldStatus, text);
      return;
    }
    blockLine_ = text;
    FlushWhenDue();
  }
  void Progress(uint32_t position, uint32_t size) override {
    position_ = position;
    size_ = size;
    progressPending_ = true;
    if (position >= size) {
      Flush();
    } else {
      FlushWhenDue();
    }
  }
  // Sent, not posted: the Session window reads lastFile while it handles the
  // message, and the next file must not overwrite it before that.  (With a
  // post, a small file sent right after another replaced its entry first,
  // and the session counted and logged it twice.)  The wait ends on a stop.
  void FileDone(TransferDirection direction) override {
    Flush();
    runner_.Send(UM_FILE_DONE,
                 MPFROMLONG(direction == TransferDirection::kSending ? orba::kFileSent : orba::kFileReceived));
  }
  void Done(int result) override {
    Flush();
    runner_.Post(area_.direction == TransferDirection::kSending ? UM_ZM_SEND_DONE : UM_ZM_RECEIVE_DONE,
                 MPFROMLONG(result));
  }

 private:
  static int Slot(int field) { return field == orba::kFieldPosition ? 0 : field == orba::kFieldTime ? 1 : 2; }
  void Post(int field, const char* text) { runner_.PostStatus(static_cast<USHORT>(field), text); }
  void FlushBlockLine() {
    if (blockLine_.empty()) return;
    Post(orba::kFieldStatus, blockLine_.c_str());
    blockLine_.clear();
  }
  void FlushWhenDue() {
    if (clock_.NowMs() - lastFieldsMs_ >= kFieldIntervalMs) Flush();
  }
  void Flush() {
    FlushBlockLine();
    const int fields[] = {orba::kFieldPosition, orba::kFieldTime, orba::kFieldCps};
    for (int i = 0; i < 3; ++i) {
      if (pending_[i].empty()) continue;
      Post(fields[i], pending_[i].c_str());
      pending_[i].clear();
    }
    if (progressPending_) {
      runner_.Post(UM_ZM_PROGRESS, MPFROMLONG(position_), MPFROMLONG(size_));
      progressPending_ = false;
    }
    lastFieldsMs_ = clock_.NowMs();
  }

  orba::PhaseRunner& runner_;
  const TransferArea& area_;
  orba::Clock& clock_;
  std::string pending_[3];
  std::string blockLine_;
  uint32_t position_ = 0, size_ = 0;
  bool progressPending_ = false;
  int64_t lastFieldsMs_ = 0;
};

void Transfer(orba::PhaseRunner& runner, TransferArea* area, orba::Clock& clock) {
  PhaseSink sink(runner, *area, clock);
  orba::Line* line = PortLine(area->port);
  if (line == nullptr) {
    // A port that is not open has nothing to transfer on.
    sink.Done(orba::kTransferResultAbort);
    return;
  }
  if (area->direction == TransferDirection::kSending) {
    orba::RunZmodemSender(*line, *area, clock, sink);
  } else {
    std::string inbound = FolderPath(orba::FieldText(gConfig.paths.inboundPath));
    orba::RunZmodemReceiver(*line, *area, inbound, clock, sink);
  }
}

int ProgressSteps(MPARAM mp1, MPARAM mp2) {
  auto position = static_cast<uint64_t>(static_cast<uint32_t>(LONGFROMMP(mp1)));
  auto size = static_cast<uint64_t>(static_cast<uint32_t>(LONGFROMMP(mp2)));
  uint64_t value = size == 0 || position >= size ? kProgressSteps : position * kProgressSteps / size;
  return static_cast<int>(value);
}

}  // namespace

ZmodemPhase::ZmodemPhase(HWND self, orba::PhaseView& view, orba::Clock& clock)
    : view_(view), clock_(clock), runner_(self) {}

ZmodemPhase::~ZmodemPhase() {
  EndDirection();
  // A file left open by a worker that was ended keeps what it holds.
  if (area_ && area_->file >= 0) {
    ::close(area_->file);
    area_->file = -1;
  }
}

bool ZmodemPhase::Handle(ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case UM_ZM_SEND:
    case UM_ZM_RECEIVE:
      StartDirection(PVOIDFROMMP<TransferArea>(mp1),
                     msg == UM_ZM_SEND ? TransferDirection::kSending : TransferDirection::kReceiving);
      return true;
    case WM_TIMER:
      if (LONGFROMMP(mp1) != static_cast<intptr_t>(kPhaseTimerId)) return false;
      WatchCarrier();
      return true;
    case UM_STATUS_TEXT:
      ShowStatus(mp1, static_cast<USHORT>(LONGFROMMP(mp2)));
      return true;
    case UM_ZM_PROGRESS:
      view_.Progress(ProgressSteps(mp1, mp2));
      return true;
    case UM_FILE_DONE:
      // The Session window reads lastFile while it handles the message.
      if (area_) WinSendMsg(area_->sessionWindow, UM_FILE_DONE, mp1, mp2);
      return true;
    case UM_ZM_SEND_DONE:
    case UM_ZM_RECEIVE_DONE:
      if (LONGFROMMP(mp1) == orba::kTransferResultCarrierLost)
        view_.Append(orba::kFieldStatus, "Carrier lost");  // not in the log
      EndDirection();
      view_.Show(false);
      if (area_) WinPostMsg(area_->sessionWindow, msg, mp1, mp2);
      return true;
    default:
      return false;
  }
}

void ZmodemPhase::StartDirection(TransferArea* area, TransferDirection direction) {
  if (orba::gDebugMode) {
    int fd = orba::OpenTraceFile(kZmodemLogName);
    if (fd >= 0 && (log_ = fdopen(fd, "a")) == nullptr) close(fd);
  }
  area_ = area;
  area->zmodemWindow = runner_.self();
  ring_.assign(kInputRingSize, 0);
  area->input = InputRing{ring_.data(), 0, 0};
  for (USHORT id : {orba::kFieldPosition, orba::kFieldStatus, orba::kFieldName, orba::kFieldSize,
                    orba::kFieldTime, orba::kFieldDate, orba::kFieldCps, orba::kFieldCrc})
    view_.SetText(id, "");
  view_.Progress(0);
  view_.Show(true);
  area->direction = direction;
  view_.SetText(ID_ZMODEM_DIRECTION, direction == TransferDirection::kSending ? "Sent:" : "Rcvd:");
  runner_.Start([this, area] { Transfer(runner_, area, clock_); });
  area->atomTable = runner_.atomTable();
  WinStartTimer(0, runner_.self(), kPhaseTimerId, kPhaseTimerMs);
}

// Everything a direction holds, given back once it has ended.
void ZmodemPhase::EndDirection() {
  runner_.Finish();
  if (log_) std::fclose(log_);
  log_ = nullptr;
  WinStopTimer(0, runner_.self(), kPhaseTimerId);
  if (area_) {
    area_->atomTable = nullptr;
    area_->input.buffer = nullptr;
  }
  std::vector<uint8_t>().swap(ring_);
}

void ZmodemPhase::ShowStatus(MPARAM mp1, USHORT field) {
  if (area_ == nullptr || runner_.atomTable() == nullptr) return;
  std::string text = runner_.TakeStatus(mp1);
  if (field != orba::kFieldStatus) {
    view_.SetText(field, text.c_str());
    return;
  }
  if (log_) std::fprintf(log_, "%s\r\n", text.c_str());
  view_.Append(orba::kFieldStatus, text.c_str());
}

void ZmodemPhase::WatchCarrier() {
  if (area_ == nullptr || PortCarrier(area_->port) != 0) return;
  WinStopTimer(0, runner_.self(), kPhaseTimerId);
  runner_.Stop();  // before the port is touched
  PortFlushOutput(area_->port);
  PortFlushInput(area_->port);
  // "Carrier lost" is shown when this message arrives, after the texts the
  // worker had posted before it was ended.
  WinPostMsg(runner_.self(), area_->direction == TransferDirection::kSending ? UM_ZM_SEND_DONE : UM_ZM_RECEIVE_DONE,
             MPFROMLONG(orba::kTransferResultCarrierLost), nullptr);
}
