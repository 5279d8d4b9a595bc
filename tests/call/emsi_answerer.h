// A remote that answers one call on loopback with an EMSI handshake as
// 2:5020/999 (session password "Secret", ZedZap) and then does what the
// test says with the connection: hang up, cancel, stay silent.  It runs on
// its own thread; the line is closed when `afterHandshake` returns.
#pragma once

#include <cstdint>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace calltest {

class EmsiAnswerer {
 public:
  // `afterHandshake` gets the connection once both EMSI_DAT packets were
  // acknowledged.
  explicit EmsiAnswerer(std::function<void(int fd)> afterHandshake);
  ~EmsiAnswerer();  // closes the listener and waits for the thread
  EmsiAnswerer(const EmsiAnswerer&) = delete;
  EmsiAnswerer& operator=(const EmsiAnswerer&) = delete;

  uint16_t port() const { return port_; }
  // True once the handshake was done (read after the call has ended).
  bool handshakeDone() const { return handshakeDone_; }

  // Reads until `what` has come or `timeoutMs` ran out; true if it came.
  static bool ReadUntil(int fd, std::string& seen, const std::string& what, int timeoutMs);
  // Reads and drops everything until the other side hangs up (at most
  // `timeoutMs`).
  static void DrainUntilHangUp(int fd, int timeoutMs);

 private:
  void Answer();

  int listener_ = -1;
  uint16_t port_ = 0;
  std::function<void(int)> afterHandshake_;
  std::atomic<bool> handshakeDone_{false};
  std::thread thread_;
};

}  // namespace calltest
