#include "protocols/handshake_phase.h"

#include <thread>

#include "platform/messaging.h"
#include "ports/dial_phase.h"
#include "ports/ports.h"

namespace {

// The worker's two reports to the phase (mp1 the result).
constexpr ULONG UM_HS_EMSI_DONE = WM_USER + 21;
constexpr ULONG UM_HS_WAZOO_DONE = WM_USER + 22;

}  // namespace

// The worker's reports: status texts for field 301, the two completions as
// posts to the phase.  The carrier watch reports from the loop's thread
// through the same sink: its text is shown at once, its completion is
// queued behind the worker's posts.
class HandshakePhase::Sink final : public orba::HandshakeSink {
 public:
  Sink(orba::PhaseRunner& runner, orba::PhaseView& view)
      : runner_(runner), view_(view), owner_(std::this_thread::get_id()) {}
  void Status(const char* text) override {
    if (std::this_thread::get_id() == owner_) {
      view_.Append(ID_PHASE_STATUS, text);
    } else {
      runner_.PostStatus(ID_PHASE_STATUS, text);
    }
  }
  void EmsiDone(int result) override { runner_.Post(UM_HS_EMSI_DONE, MPFROMLONG(result)); }
  void WazooDone(int result) override { runner_.Post(UM_HS_WAZOO_DONE, MPFROMLONG(result)); }

 private:
  orba::PhaseRunner& runner_;
  orba::PhaseView& view_;
  std::thread::id owner_;
};

HandshakePhase::HandshakePhase(HWND self, orba::PhaseView& view, orba::Clock& clock)
    : view_(view), clock_(clock), runner_(self) {}

HandshakePhase::~HandshakePhase() {
  controller_.reset();  // ends a running worker before the table goes
  Release();
}

bool HandshakePhase::Handle(ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case UM_HS_START:
      if (!sink_) Start(PVOIDFROMMP<HandshakeResult>(mp1));
      return true;
    case WM_TIMER:
      if (SHORT1FROMMP(mp1) != kPhaseTimerId) return false;
      if (controller_ && !controller_->WatchCarrier()) WinStopTimer(0, runner_.self(), kPhaseTimerId);
      return true;
    case UM_STATUS_TEXT:
      // Each text is followed by an empty line.
      if (runner_.atomTable()) view_.Append(ID_PHASE_STATUS, (runner_.TakeStatus(mp1) + "\n").c_str());
      return true;
    case UM_HS_EMSI_DONE:
    case UM_HS_WAZOO_DONE:
      Complete(msg == UM_HS_EMSI_DONE ? PROTOCOL_EMSI : PROTOCOL_WAZOO, static_cast<int>(LONGFROMMP(mp1)));
      return true;
    default:
      (void)mp2;
      return false;
  }
}

void HandshakePhase::Start(HandshakeResult* result) {
  resultArea_ = result;
  sink_ = std::make_unique<Sink>(runner_, view_);
  WinStartTimer(0, runner_.self(), kPhaseTimerId, kPhaseTimerMs);
  view_.Show(true);
  orba::Line* line = PortLine(result->port);
  if (line == nullptr) {
    // A port that is not open has no carrier: the watch's outcome at once.
    view_.Append(ID_PHASE_STATUS, "Carrier lost");
    WinPostMsg(runner_.self(), UM_HS_EMSI_DONE, MPFROMLONG(HS_CARRIER_LOST), nullptr);
    return;
  }
  controller_ = std::make_unique<orba::HandshakeController>(*line, clock_, *sink_, runner_);
  controller_->Start(result, orba::HandshakeLineSettings(result->port, &lineSettings_));
}

void HandshakePhase::Complete(uint8_t protocolKind, int result) {
  // Only the first completion counts: a carrier loss seen while the
  // worker's own report was still queued makes a second one.
  if (resultArea_ == nullptr) return;
  if (controller_ && !controller_->Complete(protocolKind, result)) return;
  view_.Show(false);
  Release();
  HWND session = resultArea_->sessionWindow;
  resultArea_ = nullptr;
  WinPostMsg(session, UM_HS_DONE, MPFROMLONG(result), nullptr);
}

// Ends the worker and releases what the running handshake held.  Safe to
// call more than once.
void HandshakePhase::Release() {
  WinStopTimer(0, runner_.self(), kPhaseTimerId);
  runner_.Finish();
}
