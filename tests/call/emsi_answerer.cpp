/*
 * Plays the answering side of one EMSI call over loopback TCP. The constructor opens the listener
 * and starts a thread that accepts one connection, exchanges the handshake text in a fixed order
 * and then hands the socket to the callback. Received bytes gather in one string, so a marker
 * split over two reads is still found.
 */
#include "emsi_answerer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "protocols/emsi_packet.h"

namespace calltest {

namespace {

// send may take only part: if 4 of 10 bytes go, the next pass starts at offset 4.
bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Port 0 lets the kernel choose; getsockname then fetches the number. On failure port_ stays 0 and
// no thread starts.
EmsiAnswerer::EmsiAnswerer(std::function<void(int fd)> afterHandshake) : afterHandshake_(std::move(afterHandshake)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return;
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Answer(); });
}

EmsiAnswerer::~EmsiAnswerer() {
  // Wakes a thread still waiting for a call. Closing comes after the join, so the thread never
  // uses a reused descriptor.
  if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

bool EmsiAnswerer::ReadUntil(int fd, std::string& seen, const std::string& what, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (seen.find(what) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd p{fd, POLLIN, 0};
    // Short waits keep the deadline checked while the line is silent.
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
  }
  return true;
}

void EmsiAnswerer::DrainUntilHangUp(int fd, int timeoutMs) {
  std::string ignored;
  // The leading NUL is built explicitly because a literal starting with it would become an empty
  // string, which matches at once.
  ReadUntil(fd, ignored, std::string(1, '\0') + "never", timeoutMs);
}

void EmsiAnswerer::Answer() {
  pollfd p{listener_, POLLIN, 0};
  if (poll(&p, 1, 60000) <= 0) return;
  int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string seen;
  // The caller wakes us with a CR; we ask for EMSI, take its packet, and
  // answer with our acknowledgement and packet.
  if (ReadUntil(fd, seen, "\r", 20000) && SendAll(fd, "**EMSI_REQA77E\r") &&
      ReadUntil(fd, seen, "EMSI_DAT", 20000) &&
      SendAll(fd, "**EMSI_ACKA490\r" +
                      orba::EmsiDatPacket("{EMSI}{2:5020/999}{Secret}{8N1}{ZAP}{FE}{Answerer}{1.0}{1}")) &&
      ReadUntil(fd, seen, "EMSI_ACKA490\r**EMSI_ACK", 20000)) {
    handshakeDone_ = true;
    afterHandshake_(fd);
  }
  close(fd);
}

}  // namespace calltest
