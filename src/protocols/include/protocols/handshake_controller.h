// One handshake on a line: start the worker, watch the carrier, and at the
// end copy what the remote told into the session's HandshakeResult.  The
// handshake phase (protocols/handshake_phase.h) calls Start on UM_HS_START,
// WatchCarrier on its 500-ms timer and Complete on the worker's reports;
// RunHandshake does the same without a loop.
//
// While the worker runs, the line's debug trace hides the session passwords
// (HandshakeTraceMask).
//
// Threads: every method is called from the owner's thread (the loop's for
// the phase).  The worker runs on the runner the owner gives and touches
// only the HandshakeWork and the line; WatchCarrier and Complete end and
// join it before they touch either.
#pragma once

#include <memory>

#include "fido/port_id.h"
#include "fido/session_records.h"
#include "platform/phase_runner.h"
#include "platform/pm_types.h"
#include "protocols/handshake_trace_mask.h"
#include "protocols/handshake_work.h"

// The Handshake window's messages (protocols/handshake_window.h): UM_HS_START
// to it with the HandshakeResult; UM_HS_DONE from it to the Session window.
inline constexpr ULONG UM_HS_START = WM_USER + 5;
inline constexpr ULONG UM_HS_DONE = WM_USER + 6;

namespace orba {

class HandshakeController {
 public:
  // The worker runs on `runner`, which must outlive the controller.
  HandshakeController(Line& line, Clock& clock, HandshakeSink& sink, PhaseRunner& runner);
  ~HandshakeController();  // ends a running worker
  HandshakeController(const HandshakeController&) = delete;
  HandshakeController& operator=(const HandshakeController&) = delete;

  // Takes calledAddress from `result` and starts the worker.  `comSettings`
  // (null for ISDN) gives the EMSI link codes; it must outlive the worker.
  void Start(HandshakeResult* result, const PortSettings* comSettings);
  // The carrier watch.  With the carrier gone: ends the worker, purges the
  // line's output and input, reports "Carrier lost" and EmsiDone(105), and
  // returns false (it does so once).
  bool WatchCarrier();
  // Ends the worker (it may have ended already); with HS_OK fills the
  // HandshakeResult from the remote's EMSI fields or Hello packet.  Only the
  // first completion counts: a carrier loss seen while the worker's own
  // report was still queued makes a second report, for which this returns
  // false and does nothing (the window then sends no second UM_HS_DONE).
  bool Complete(uint8_t protocolKind, int result);

  const HandshakeWork& work() const { return work_; }

 private:
  // Ends the worker (asks, then joins) and takes the trace mask off the line.
  void EndWorker();

  Line& line_;
  Clock& clock_;
  HandshakeSink& sink_;
  PhaseRunner& runner_;
  HandshakeResult* result_ = nullptr;
  HandshakeWork work_{};
  HandshakeTraceMask traceMask_;  // over the line's trace while the worker runs
  std::unique_ptr<HandshakeLink> link_;
  bool watching_ = false;
  bool completed_ = false;
};

// The line settings EMSI announces for `port`: null for an ISDN port (taken
// as 8N1); for a COM port its line's current settings (QueryPortSettings),
// or its configured ones when the line cannot be asked, in `storage`.
const PortSettings* HandshakeLineSettings(PortId port, PortSettings* storage);

// A whole handshake for callers without a window (tools, tests): starts the
// controller, watches the carrier every 500 ms, completes, and returns the
// result code.  Status texts go to `sink` from the worker thread; its two
// reports are taken here and also passed on.  When the calling thread is
// asked to stop, the worker is ended and HS_ABORTED returned.
[[nodiscard]] int RunHandshake(Line& line, Clock& clock, HandshakeSink& sink, HandshakeResult* result,
                               const PortSettings* comSettings);

}  // namespace orba
