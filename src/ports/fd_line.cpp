#include "ports/fd_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/worker.h"

namespace orba {

namespace {

using Clock = std::chrono::steady_clock;

int MsSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

int SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A write to a pipe whose reader is gone must fail with EPIPE, not end the
// process: sockets have MSG_NOSIGNAL; for everything else SIGPIPE is blocked
// on this thread for the call and a SIGPIPE it raised is taken back.
ssize_t WriteNoSignal(int fd, const void* buf, size_t count, bool isSocket) {
  if (isSocket) return send(fd, buf, count, MSG_NOSIGNAL);
  sigset_t pipeSet, oldMask, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
  ssize_t n = write(fd, buf, count);
  int err = errno;
  if (n < 0 && err == EPIPE && !wasPending) {
    timespec zero{};
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  errno = err;
  return n;
}

// poll() on one descriptor for up to `timeoutMs` (-1: no limit), ended
// early by a stop of the calling worker: on the worker's stop descriptor
// where it has one, else in slices of kStopPollMs.  Returns poll's count for
// `p` (0 on a stop or time-out).
int PollOrStop(pollfd& p, int timeoutMs) {
  const int stopFd = StopWakeFd();
  if (stopFd < 0) {
    int slice = timeoutMs < 0 ? kStopPollMs : std::min(timeoutMs, kStopPollMs);
    return poll(&p, 1, slice);
  }
  pollfd both[2] = {p, {stopFd, POLLIN, 0}};
  int n = poll(both, 2, timeoutMs);
  p.revents = both[0].revents;
  return n > 0 ? (p.revents != 0 ? 1 : 0) : n;
}

}  // namespace

FdLine::FdLine(int readFd, int writeFd, bool owns)
    : readFd_(readFd), writeFd_(writeFd), owns_(owns) {
  oldReadFlags_ = SetNonBlocking(readFd_);
  if (writeFd_ != readFd_) oldWriteFlags_ = SetNonBlocking(writeFd_);
  readIsTty_ = isatty(readFd_) == 1;
  writeIsTty_ = isatty(writeFd_) == 1;
  writeIsSocket_ = IsSocket(writeFd_);
}

FdLine::~FdLine() {
  if (oldReadFlags_ >= 0) fcntl(readFd_, F_SETFL, oldReadFlags_);
  if (oldWriteFlags_ >= 0) fcntl(writeFd_, F_SETFL, oldWriteFlags_);
  if (owns_) {
    close(readFd_);
    if (writeFd_ != readFd_) close(writeFd_);
  }
}

int FdLine::Write(const void* buf, uint32_t count, uint32_t* written) {
  const auto* bytes = static_cast<const unsigned char*>(buf);
  uint32_t done = 0;
  int rc = 0;
  bool otherSideGone = false;
  auto lastProgress = Clock::now();
  while (done < count) {
    if (StopRequested()) {
      rc = EINTR;
      break;
    }
    ssize_t n = WriteNoSignal(writeFd_, bytes + done, count - done, writeIsSocket_);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      lastProgress = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      rc = errno;
      if (rc == EPIPE || rc == EIO || rc == ECONNRESET) {
        hungUp_.store(true);
        rc = EPIPE;
      }
      break;
    }
    // The line takes nothing now.  A hang-up seen by poll() and still no
    // room means no one will ever read.
    if (otherSideGone) {
      hungUp_.store(true);
      rc = EPIPE;
      break;
    }
    int slice = -1;
    int timeoutMs = writeTimeoutMs_.load();
    if (timeoutMs > 0) {
      int remaining = timeoutMs - MsSince(lastProgress);
      if (remaining <= 0) {
        rc = ETIMEDOUT;
        break;
      }
      slice = remaining;
    }
    pollfd p{writeFd_, POLLOUT, 0};
    if (PollOrStop(p, slice) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) otherSideGone = true;
  }
  if (written) *written = done;
  return rc;
}

int FdLine::Read(void* buf, uint32_t count, uint32_t* got) {
  auto* bytes = static_cast<unsigned char*>(buf);
  uint32_t done = 0;
  int rc = 0;
  std::lock_guard lock(readMutex_);
  if (count > 0 && pendingByte_ >= 0) {
    bytes[done++] = static_cast<unsigned char>(pendingByte_);
    pendingByte_ = -1;
  }
  while (done < count) {
    ssize_t n = read(readFd_, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      // Less than asked for: that was all there is for now.
      if (done < count) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A raw tty returns 0 when nothing is waiting; elsewhere 0 is the end.
    if (n == 0 && !readIsTty_) hungUp_.store(true);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (errno == EIO || errno == ECONNRESET) {
        hungUp_.store(true);
      } else {
        rc = errno;
      }
    }
    break;
  }
  if (got) *got = done;
  return rc;
}

uint32_t FdLine::BytesWaitingLocked() {
  int n = 0;
  if (ioctl(readFd_, FIONREAD, &n) < 0 || n < 0) n = 0;
  return static_cast<uint32_t>(n) + (pendingByte_ >= 0 ? 1 : 0);
}

uint32_t FdLine::ProbeInput() {
  std::lock_guard lock(readMutex_);
  uint32_t waiting = BytesWaitingLocked();
  if (waiting > 0 || hungUp_.load()) return waiting;
  pollfd p{readFd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    hungUp_.store(true);
    return BytesWaitingLocked();
  }
  waiting = BytesWaitingLocked();
  if (waiting == 0 && !readIsTty_) {
    // Readable with nothing counted: either the end, or a descriptor that
    // cannot count.  One byte read tells which; it is kept for Read.
    unsigned char probe;
    ssize_t n = read(readFd_, &probe, 1);
    if (n == 1) {
      pendingByte_ = probe;
      waiting = 1;
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      hungUp_.store(true);
    }
  }
  return waiting;
}

uint16_t FdLine::RxCount() {
  return static_cast<uint16_t>(std::min<uint32_t>(ProbeInput(), 0xFFFF));
}

bool FdLine::Carrier() {
  if (ProbeInput() > 0) return true;
  if (!hungUp_.load() && writeFd_ != readFd_) {
    // A pipe whose reader has gone reports POLLERR on the write side.
    pollfd p{writeFd_, 0, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP))) hungUp_.store(true);
  }
  return !hungUp_.load();
}

bool FdLine::WaitForInput(int timeoutMs) {
  auto start = Clock::now();
  {
    std::lock_guard lock(readMutex_);
    if (pendingByte_ >= 0) return true;
  }
  for (;;) {
    if (StopRequested()) return false;
    // poll() itself says whether bytes are waiting; ProbeInput tells them
    // from the other side's hang-up.
    pollfd p{readFd_, POLLIN, 0};
    if (PollOrStop(p, std::max(0, timeoutMs - MsSince(start))) > 0) {
      if (ProbeInput() > 0) return true;
      // Nothing more can come once the other side has hung up.
      if (hungUp_.load()) return false;
    }
    if (MsSince(start) >= timeoutMs) return false;
  }
}

int FdLine::FlushOutput() {
  // Bytes handed to a pipe or socket are already with the other side.
  if (writeIsTty_ && tcflush(writeFd_, TCOFLUSH) < 0) return errno;
  return 0;
}

int FdLine::FlushInput() {
  std::lock_guard lock(readMutex_);
  pendingByte_ = -1;
  if (readIsTty_) return tcflush(readFd_, TCIFLUSH) < 0 ? errno : 0;
  // Discards what is waiting now, not what keeps arriving.
  uint32_t left = BytesWaitingLocked();
  unsigned char sink[4096];
  while (left > 0) {
    ssize_t n = read(readFd_, sink, std::min<size_t>(left, sizeof sink));
    if (n <= 0) break;
    left -= std::min<uint32_t>(left, static_cast<uint32_t>(n));
  }
  return 0;
}

}  // namespace orba
