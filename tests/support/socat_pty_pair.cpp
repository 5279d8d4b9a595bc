/*
 * Starts socat and waits up to five seconds for the links to both ptys; `a_` and `b_` hold the
 * link names until both resolve, then the device paths.
 */
#include "support/socat_pty_pair.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

namespace orba::test {

SocatPtyPair::SocatPtyPair(const std::string& dir) : a_(dir + "/ptyA"), b_(dir + "/ptyB") {
  ChildOptions quiet;
  quiet.input = quiet.output = quiet.errors = "/dev/null";
  if (!socat_.Start({"socat", "pty,raw,echo=0,link=" + a_, "pty,raw,echo=0,link=" + b_}, quiet)) return;
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    char a[PATH_MAX], b[PATH_MAX];
    if (realpath(a_.c_str(), a) && realpath(b_.c_str(), b)) {
      a_ = a;
      b_ = b;
      ready_ = true;
      return;
    }
    // Without socat the links will not appear, so waiting on is pointless.
    if (socat_.Ended()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int SocatPtyPair::OpenModemSide() const {
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal. The caller owns the
  // descriptor.
  int fd = open(b_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

}  // namespace orba::test
