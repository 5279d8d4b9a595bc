/*
 * A detached thread resolves the target, tries its addresses in turn and leaves one outcome under
 * the mutex, which Poll reads. The socket has a single owner at a time: the thread until Finish,
 * then the object, then whoever Poll gave it to. Cancel and Finish take the same lock, so
 * whichever comes second closes a socket that was not collected.
 */
#include "tcp_call.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/worker.h"

namespace orba {

namespace {

// Connects one address; 0, ECONNREFUSED, ECANCELED or the errno.
int ConnectOne(const addrinfo* ai, const std::atomic<bool>& cancelled, int* fdOut) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return errno;
  int rc = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
  // Waits in slices of kStopPollMs so that a cancel is noticed between them. SO_ERROR replaces
  // EINPROGRESS with 0 or the connect's errno, which ends the loop.
  while (rc == EINPROGRESS) {
    if (cancelled.load()) {
      rc = ECANCELED;
      break;
    }
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, kStopPollMs) > 0) {
      socklen_t len = sizeof rc;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &rc, &len) < 0) rc = errno;
    }
  }
  if (rc != 0) {
    close(fd);
    return rc;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  *fdOut = fd;
  return 0;
}

}  // namespace

std::shared_ptr<TcpCall> TcpCall::Start(const DialTarget& target) {
  std::shared_ptr<TcpCall> call(new TcpCall);
  std::thread([call, target] { call->Run(target); }).detach();
  return call;
}

TcpCall::~TcpCall() {
  if (fd_ >= 0) close(fd_);
}

void TcpCall::Run(DialTarget target) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(target.port);
  int gai = getaddrinfo(target.host.c_str(), service.c_str(), &hints, &list);
  if (gai != 0) {
    Finish(Outcome::kFailed, -1, target.host + ": " + gai_strerror(gai));
    return;
  }
  bool refused = false;
  int lastError = ETIMEDOUT;
  int fd = -1;
  for (addrinfo* ai = list; ai && fd < 0 && !cancelled_.load(); ai = ai->ai_next) {
    int rc = ConnectOne(ai, cancelled_, &fd);
    // One refusal is enough for kRefused, even if another address fails differently.
    if (rc == ECONNREFUSED) refused = true;
    if (rc != 0) lastError = rc;
    // A time-out ends the whole search; other errors move on to the next address.
    if (rc == ETIMEDOUT) break;
  }
  freeaddrinfo(list);
  std::string where = target.host + ":" + service;
  if (fd >= 0) {
    Finish(Outcome::kConnected, fd, {});
  } else if (refused) {
    Finish(Outcome::kRefused, -1, where + ": " + strerror(ECONNREFUSED));
  } else {
    Finish(Outcome::kFailed, -1,
           where + ": " + (lastError == ETIMEDOUT ? "no answer in time" : strerror(lastError)));
  }
}

void TcpCall::Finish(Outcome outcome, int fd, std::string reason) {
  std::lock_guard lock(mutex_);
  if (cancelled_.load()) {
    if (fd >= 0) close(fd);
    return;
  }
  outcome_ = outcome;
  fd_ = fd;
  reason_ = std::move(reason);
}

TcpCall::Outcome TcpCall::Poll(int* fd, std::string* reason) {
  std::lock_guard lock(mutex_);
  if (outcome_ == Outcome::kConnected) {
    *fd = fd_;
    // Ownership has passed to the caller, so a later Cancel or the destructor leaves the socket
    // open; a second Poll yields kConnected with -1.
    fd_ = -1;
  }
  *reason = reason_;
  return outcome_;
}

void TcpCall::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_.store(true);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace orba
