/*
 * Runs a job on a worker thread and lets it report to the window self_. Status texts travel as
 * atoms: PostStatus adds one and posts its number, and TakeStatus reads the text and deletes the
 * atom, so each message is to be taken once.
 */
#include "platform/phase_runner.h"

#include "platform/atoms.h"
#include "platform/messaging.h"

namespace orba {

void PhaseRunner::Start(std::function<void()> job) {
  if (atoms_ == nullptr) atoms_ = WinCreateAtomTable();
  worker_.Start([job = std::move(job)](std::stop_token) { job(); });
}

void PhaseRunner::Finish() {
  worker_.Stop();
  // The worker must have ended first, as PostStatus uses the table from its thread.
  if (atoms_ != nullptr) WinDestroyAtomTable(atoms_);
  atoms_ = nullptr;
}

void PhaseRunner::PostStatus(USHORT field, const char* text) {
  ATOM atom = WinAddAtom(atoms_, text);
  WinPostMsgRetry(self_, UM_STATUS_TEXT, MPFROMLONG(atom), MPFROMLONG(field));
}

bool PhaseRunner::Post(ULONG msg, MPARAM mp1, MPARAM mp2) { return WinPostMsgRetry(self_, msg, mp1, mp2) != 0; }

MRESULT PhaseRunner::Send(ULONG msg, MPARAM mp1, MPARAM mp2) { return WinSendMsg(self_, msg, mp1, mp2); }

std::string PhaseRunner::TakeStatus(MPARAM mp1) {
  if (atoms_ == nullptr) return "";
  char text[100];
  auto atom = static_cast<ATOM>(LONGFROMMP(mp1));
  WinQueryAtomName(atoms_, atom, text, sizeof text);
  WinDeleteAtom(atoms_, atom);
  return text;
}

}  // namespace orba
