// Two pty devices (/dev/pts/N) whose bytes cross over through socat: one
// end is opened as a serial port, the other plays the modem or the remote.
// End() stops socat, so both sides see the hang-up.
#pragma once

#include <string>

#include "support/child_process.h"

namespace orba::test {

class SocatPtyPair {
 public:
  // The links to the two devices are made in `dir`.
  explicit SocatPtyPair(const std::string& dir);
  bool ready() const { return ready_; }
  // The devices themselves, short enough for a port entry's device field.
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }
  void End() { socat_.Kill(); }
  // Opens side B raw and non-blocking, as a modem's end of the cable; -1
  // when it cannot be opened.
  int OpenModemSide() const;

 private:
  ChildProcess socat_;
  bool ready_ = false;
  std::string a_, b_;
};

}  // namespace orba::test
