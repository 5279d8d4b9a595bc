/*
 * Keeps a second process out of a folder with a non-blocking flock, and reads the holder's process
 * id from the locked file for the message shown.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace orba {

int LockProfileFolder(pid_t* holder) {
  *holder = 0;
  int fd = open(kFolderLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before pread and close, which may change errno.
    int rc = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
    char text[24] = {};
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n > 0) *holder = static_cast<pid_t>(std::strtol(text, nullptr, 10));
    close(fd);
    return rc;
  }
  // Held until the process ends; the descriptor is not passed on to the
  // programs it starts.
  char text[24];
  int n = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
  // Emptied only once the lock is held, not by O_TRUNC at open, so a refused process leaves the
  // holder's number readable. The lock stands even if this write fails.
  if (ftruncate(fd, 0) == 0) {
    ssize_t ignored = pwrite(fd, text, static_cast<size_t>(n), 0);
    (void)ignored;
  }
  return 0;
}

std::string AlreadyRunningText(pid_t holder) {
  std::error_code ec;
  std::string text = "Orba is already running in " + std::filesystem::current_path(ec).string();
  if (holder > 0) text += " (process " + std::to_string(holder) + ")";
  return text;
}

}  // namespace orba
