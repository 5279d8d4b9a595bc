/*
 * Ties the window to its object through the QWL_USER pointer, which Proc reads back to record
 * messages and call onMessage.
 */
#include "support/stand_in_session.h"

#include "support/qt_test_app.h"

namespace orba::test {

namespace {
constexpr const char* kStandInClass = "StandInSession";
}

StandInSession::StandInSession() {
  EnsureApp();
  // Runs once per process, however many objects are made; sizeof(void*) reserves room for the
  // QWL_USER pointer.
  static bool registered = WinRegisterClass(0, kStandInClass, Proc, 0, sizeof(void*)) != 0;
  (void)registered;
  hwnd_ = WinCreateWindow(HWND_DESKTOP, kStandInClass, "", 0, 0, 0, 400, 300, nullptr, nullptr, 1, nullptr, nullptr);
  WinSetWindowPtr(hwnd_, QWL_USER, this);
}

StandInSession::~StandInSession() {
  if (hwnd_ == nullptr) return;
  // Cleared first, so messages during destruction get default handling instead of reaching the
  // dying object.
  WinSetWindowPtr(hwnd_, QWL_USER, nullptr);
  WinDestroyWindow(hwnd_);
}

std::vector<intptr_t> StandInSession::ResultsOf(ULONG msg) const {
  std::vector<intptr_t> results;
  for (const auto& [m, mp1] : received_)
    if (m == msg) results.push_back(mp1);
  return results;
}

MRESULT StandInSession::Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* self = static_cast<StandInSession*>(WinQueryWindowPtr(hwnd, QWL_USER));
  // The pointer is null until the constructor stores it, so creation messages go unrecorded.
  if (self == nullptr || msg < WM_USER) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  self->received_.emplace_back(msg, LONGFROMMP(mp1));
  if (self->onMessage) self->onMessage(msg, mp1, mp2);
  return nullptr;
}

}  // namespace orba::test
