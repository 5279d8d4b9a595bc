// The handshake phase of a session, on either loop: UM_HS_START with the
// session's HandshakeResult starts the handshake (HandshakeController) on
// the phase's worker; its status texts go to the view's field 301; the
// carrier is watched every 500 ms; at the end the HandshakeResult is filled
// and UM_HS_DONE (first parameter: the handshake result of
// protocols/handshake_work.h, second 0) is posted to its sessionWindow.
// One handshake per phase; destroying the phase ends it wherever it is,
// silently.
//
// The Handshake window holds one and forwards its messages to Handle(); the
// console loop does the same with a handle of its own.  Main thread only.
#pragma once

#include <memory>

#include "config/records.h"
#include "fido/session_records.h"
#include "platform/clock.h"
#include "platform/phase_runner.h"
#include "platform/pm_types.h"
#include "protocols/handshake_controller.h"

class HandshakePhase {
 public:
  // `self` is the phase's handle (the Handshake window's client).
  HandshakePhase(HWND self, orba::PhaseView& view, orba::Clock& clock);
  ~HandshakePhase();
  HandshakePhase(const HandshakePhase&) = delete;
  HandshakePhase& operator=(const HandshakePhase&) = delete;

  // A message of the phase's handle; false when it is not the phase's.
  bool Handle(ULONG msg, MPARAM mp1, MPARAM mp2);

 private:
  class Sink;

  void Start(HandshakeResult* result);
  void Complete(uint8_t protocolKind, int result);
  void Release();

  orba::PhaseView& view_;
  orba::Clock& clock_;
  orba::PhaseRunner runner_;
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<orba::HandshakeController> controller_;
  HandshakeResult* resultArea_ = nullptr;
  PortSettings lineSettings_{};  // what EMSI announces; outlives the worker
};
