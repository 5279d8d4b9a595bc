// A remote on the far end of a socketpair, for tests that run the handshake
// on its real worker thread over an FdLine.
#pragma once

#include <string>

namespace orba::test {

class SocketPeer {
 public:
  SocketPeer();  // makes the pair; ourFd() goes to an FdLine
  ~SocketPeer();
  int ourFd() const { return ours_; }
  // Reads until `what` has been seen (or `timeoutMs` ran out); true if seen.
  bool ReadUntil(const std::string& what, int timeoutMs);
  // Reads until `count` bytes have come (or `timeoutMs` ran out).
  bool ReadBytes(size_t count, int timeoutMs);
  void Send(const std::string& bytes);
  void HangUp();
  const std::string& received() const { return received_; }

 private:
  bool ReadSome(int timeoutMs);
  int ours_ = -1;
  int theirs_ = -1;
  std::string received_;
};

}  // namespace orba::test
