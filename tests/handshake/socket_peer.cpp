/*
 * Plays the remote over a real socket in real time. Whatever it reads is added to one growing
 * buffer, which both waiting calls judge as a whole, so earlier bytes still count. Only the
 * remote's end is closed here; the other is left to the user of ourFd().
 */
#include "socket_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace orba::test {

SocketPeer::SocketPeer() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
    ours_ = fds[0];
    theirs_ = fds[1];
  }
}

SocketPeer::~SocketPeer() { HangUp(); }

bool SocketPeer::ReadSome(int timeoutMs) {
  pollfd p{theirs_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[512];
  ssize_t n = read(theirs_, buf, sizeof buf);
  if (n <= 0) return false;
  received_.append(buf, static_cast<size_t>(n));
  return true;
}

bool SocketPeer::ReadUntil(const std::string& what, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (received_.find(what) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Reading in slices of at most 50 ms lets the deadline be checked again while the engine is
    // silent.
    ReadSome(50);
  }
  return true;
}

bool SocketPeer::ReadBytes(size_t count, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (received_.size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ReadSome(50);
  }
  return true;
}

void SocketPeer::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(theirs_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void SocketPeer::HangUp() {
  if (theirs_ >= 0) close(theirs_);
  // The -1 makes a second call, as from the destructor, do nothing.
  theirs_ = -1;
}

}  // namespace orba::test
