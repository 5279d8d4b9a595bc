// A stand-in for the Session window, for tests of one phase window: a
// top-level window that the phase window reports to.  It records every
// message it is sent or posted, with the first parameter, and can look at
// the session's records while a message is handled (onMessage), as the
// Session window does.  Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/window.h"

namespace orba::test {

class StandInSession {
 public:
  // Makes the window (and the test program's application, if need be).
  StandInSession();
  ~StandInSession();
  StandInSession(const StandInSession&) = delete;
  StandInSession& operator=(const StandInSession&) = delete;

  HWND hwnd() const { return hwnd_; }
  // The program's own messages (from WM_USER on) in the order they came,
  // each with its first parameter.
  const std::vector<std::pair<ULONG, intptr_t>>& received() const { return received_; }
  // The first parameters of the `msg` messages, in order.
  std::vector<intptr_t> ResultsOf(ULONG msg) const;
  void Clear() { received_.clear(); }

  // Called with each of those messages as it is handled.
  std::function<void(ULONG msg, MPARAM mp1, MPARAM mp2)> onMessage;

 private:
  static MRESULT Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

  HWND hwnd_ = nullptr;
  std::vector<std::pair<ULONG, intptr_t>> received_;
};

}  // namespace orba::test
