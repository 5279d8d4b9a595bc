/*
 * Takes the lock by polling flock without blocking, so that the wait can be bounded and
 * interrupted; the descriptor stays open, and with it the lock, until the object goes.
 */
#include "nodelist/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/worker.h"

namespace v7 {

namespace {
constexpr int kRetryMs = 5;
}

DirectoryLock::DirectoryLock(const std::string& directory, bool exclusive) {
  fd_ = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  const int how = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  // Counts the sleeps only: 0, 5, ... 2000 gives at most 401 attempts.
  for (int waited = 0; waited <= kMaxWaitMs; waited += kRetryMs) {
    if (flock(fd_, how) == 0) {
      held_ = true;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (!orba::InterruptibleSleep(kRetryMs)) return;
  }
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the lock
}

}  // namespace v7
