// The transfer phase of a session, on either loop: UM_ZM_SEND, later
// UM_ZM_RECEIVE, with the session's TransferArea runs the Zmodem sender or
// receiver on the phase's worker.  Its status texts go to the view's
// fields, the file's progress to the view's bar; the carrier is watched
// every 500 ms (result 102 when it drops); each UM_FILE_DONE is passed on
// to the Session window at once, and with DEBUG the protocol steps are
// copied to "ZMODEM.LOG".  The batch's end goes to the Session window as
// UM_ZM_SEND_DONE or UM_ZM_RECEIVE_DONE with its result.  Destroying the
// phase ends a running worker; a file it left open is closed.
//
// The Zmodem window holds one and forwards its messages to Handle(); the
// console loop does the same with a handle of its own.  Main thread only.
#pragma once

#include <cstdio>
#include <vector>

#include "fido/session_records.h"
#include "platform/clock.h"
#include "platform/phase_runner.h"
#include "platform/pm_types.h"
#include "protocols/zmodem_transfer.h"

inline constexpr USHORT ID_ZMODEM_DIRECTION = 209;  // "Sent:" or "Rcvd:"
inline constexpr const char* kZmodemLogName = "ZMODEM.LOG";

class ZmodemPhase {
 public:
  // `self` is the phase's handle (the Zmodem window's client).
  ZmodemPhase(HWND self, orba::PhaseView& view, orba::Clock& clock);
  ~ZmodemPhase();
  ZmodemPhase(const ZmodemPhase&) = delete;
  ZmodemPhase& operator=(const ZmodemPhase&) = delete;

  // A message of the phase's handle; false when it is not the phase's.
  bool Handle(ULONG msg, MPARAM mp1, MPARAM mp2);

 private:
  void StartDirection(TransferArea* area, TransferDirection direction);
  void EndDirection();
  void ShowStatus(MPARAM mp1, USHORT field);
  void WatchCarrier();

  orba::PhaseView& view_;
  orba::Clock& clock_;
  orba::PhaseRunner runner_;
  TransferArea* area_ = nullptr;
  FILE* log_ = nullptr;  // ZMODEM.LOG with DEBUG
  std::vector<uint8_t> ring_;
};
