/*
 * Runs one handshake with a worker that speaks the protocol and an owner that watches the carrier
 * and accepts the first completion. Start gives the worker a link onto work_, which it fills;
 * Complete ends the worker before reading work_ into the caller's result. RunHandshake drives the
 * same controller as a blocking call, with a sink that catches the first report instead of a
 * message loop.
 */
#include "protocols/handshake_controller.h"

#include <condition_variable>
#include <mutex>

#include "config/config_store.h"
#include "platform/worker.h"
#include "ports/ports.h"
#include "protocols/handshake_detect.h"
#include "protocols/handshake_result.h"

namespace orba {

HandshakeController::HandshakeController(Line& line, Clock& clock, HandshakeSink& sink, PhaseRunner& runner)
    : line_(line), clock_(clock), sink_(sink), runner_(runner) {}

HandshakeController::~HandshakeController() { EndWorker(); }

void HandshakeController::Start(HandshakeResult* result, const PortSettings* comSettings) {
  // An earlier worker still uses work_ through link_, so it has to end before either is replaced.
  EndWorker();
  result_ = result;
  work_ = HandshakeWork{};
  work_.calledAddress = result->calledAddress;
  link_ = std::make_unique<HandshakeLink>(line_, clock_, sink_, work_, comSettings);
  traceMask_ = HandshakeTraceMask{};
  // Set before the worker starts, so that its first bytes already pass through the mask.
  line_.SetTraceMask(&traceMask_);
  watching_ = true;
  completed_ = false;
  runner_.Start([link = link_.get()] { RunHandshakeWorker(*link); });
}

// Returns false just once per Start, on the call that finds the carrier gone; with watching_
// cleared, later calls return true.
bool HandshakeController::WatchCarrier() {
  if (!watching_ || line_.Carrier()) return true;
  watching_ = false;
  // The worker ends first, since it could otherwise write again after the flush.
  EndWorker();
  line_.FlushOutput();
  line_.FlushInput();
  sink_.Status("Carrier lost");
  sink_.EmsiDone(HS_CARRIER_LOST);
  return false;
}

// False means that an earlier call already completed this handshake. The result area is filled for
// HS_OK alone.
bool HandshakeController::Complete(uint8_t protocolKind, int result) {
  EndWorker();
  watching_ = false;
  if (completed_) return false;
  completed_ = true;
  if (result == HS_OK && result_) {
    if (protocolKind == PROTOCOL_EMSI) {
      FillResultFromEmsi(work_, result_);
    } else {
      FillResultFromHello(work_.hello, result_);
    }
  }
  return true;
}

void HandshakeController::EndWorker() {
  if (!runner_.Running()) return;
  runner_.Stop();
  line_.SetTraceMask(nullptr);
}

const PortSettings* HandshakeLineSettings(PortId port, PortSettings* storage) {
  if (port.kind == PORT_ISDN || port.port >= gConfig.comPorts.size()) return nullptr;
  const PortEntry& entry = gConfig.comPorts[port.port];
  // If the port cannot be asked, the configured settings stand in. The returned pointer is
  // `storage` itself, which must outlive the handshake because the link keeps it.
  if (QueryPortSettings(entry.handle, storage) != 0) *storage = entry.settings;
  return storage;
}

namespace {

// Passes everything on to the caller's sink and keeps the first report.
class ReportCatcher final : public HandshakeSink {
 public:
  explicit ReportCatcher(HandshakeSink& next) : next_(next) {}

  void Status(const char* text) override { next_.Status(text); }
  void EmsiDone(int result) override { Report(PROTOCOL_EMSI, result); }
  void WazooDone(int result) override { Report(PROTOCOL_WAZOO, result); }

  // Waits up to `ms` for a report; true with `kind` and `result` set.
  bool Wait(int ms, uint8_t* kind, int* result) {
    std::unique_lock lock(mutex_);
    // The condition also covers a report made before the wait began.
    if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return reported_; })) return false;
    *kind = kind_;
    *result = result_;
    return true;
  }

 private:
  void Report(uint8_t kind, int result) {
    {
      std::lock_guard lock(mutex_);
      // A later report ends here and does not reach the caller's sink.
      if (reported_) return;
      reported_ = true;
      kind_ = kind;
      result_ = result;
    }
    // Notifying and forwarding happen outside the lock, so a slow sink does not hold up Wait.
    changed_.notify_all();
    if (kind == PROTOCOL_EMSI) {
      next_.EmsiDone(result);
    } else {
      next_.WazooDone(result);
    }
  }

  HandshakeSink& next_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reported_ = false;
  uint8_t kind_ = PROTOCOL_EMSI;
  int result_ = HS_FAILED;
};

constexpr int kCarrierWatchMs = 500;

}  // namespace

int RunHandshake(Line& line, Clock& clock, HandshakeSink& sink, HandshakeResult* result,
                 const PortSettings* comSettings) {
  ReportCatcher catcher(sink);
  PhaseRunner runner(nullptr);  // no loop: the reports are caught here
  HandshakeController controller(line, clock, catcher, runner);
  controller.Start(result, comSettings);
  uint8_t kind = PROTOCOL_EMSI;
  int code = HS_FAILED;
  for (;;) {
    if (catcher.Wait(kCarrierWatchMs, &kind, &code)) break;
    if (StopRequested()) {
      controller.Complete(PROTOCOL_EMSI, HS_ABORTED);
      return HS_ABORTED;
    }
    // A lost carrier is reported through the catcher, so the next Wait returns at once with
    // HS_CARRIER_LOST and the loop ends in the usual way.
    controller.WatchCarrier();
  }
  controller.Complete(kind, code);
  return code;
}

}  // namespace orba
