// TcpCall: the virtual modem's outgoing call, a TCP connection set up on a
// thread of its own, so that neither a slow name look-up nor a host that
// does not answer holds up the modem.  The modem polls it and gives it up
// when its dial wait (S7) has run out; the thread keeps the call alive
// through a shared pointer, so the modem may drop it at any time (Cancel),
// and a socket that comes up after that is closed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "ports/hayes_commands.h"

namespace orba {

class TcpCall {
 public:
  enum class Outcome {
    kPending,
    kConnected,  // the socket is handed over by Poll
    kRefused,    // every address refused: the line is busy
    kFailed,     // no such host, unreachable, or no answer
  };

  // Resolves `target` and connects to its addresses in turn until one takes
  // the call, all have failed, or the call is cancelled.
  static std::shared_ptr<TcpCall> Start(const DialTarget& target);

  // The outcome so far; kConnected hands the socket (non-blocking, no
  // Nagle delay) to the caller once.  `reason` tells why a call failed.
  Outcome Poll(int* fd, std::string* reason);
  void Cancel();

  ~TcpCall();

 private:
  TcpCall() = default;
  void Run(DialTarget target);
  void Finish(Outcome outcome, int fd, std::string reason);

  std::mutex mutex_;
  Outcome outcome_ = Outcome::kPending;
  int fd_ = -1;
  std::string reason_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace orba
