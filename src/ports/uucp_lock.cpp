#include "ports/uucp_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace orba {

namespace {

// The PID a lock file names (as text); 0 when it names none.
pid_t LockOwner(const std::string& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  return n > 0 ? static_cast<pid_t>(strtol(text, nullptr, 10)) : 0;
}

bool Running(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

std::string UucpLock::LockName(const std::string& devicePath) {
  char real[PATH_MAX];
  std::string name = realpath(devicePath.c_str(), real) ? real : devicePath;
  if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
  for (char& c : name)
    if (c == '/') c = '_';
  return "LCK.." + name;
}

int UucpLock::Take(const std::string& devicePath, const std::string& folder) {
  std::string file = folder + "/" + LockName(devicePath);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char text[16];
      int n = snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
      bool whole = write(fd, text, static_cast<size_t>(n)) == n;
      close(fd);
      if (!whole) {
        unlink(file.c_str());
        return 0;  // a full disk: go on without the lock
      }
      file_ = file;
      return 0;
    }
    if (errno != EEXIST) return 0;  // no lock folder we may write to
    if (Running(LockOwner(file))) return EBUSY;
    unlink(file.c_str());  // stale: its owner is gone
  }
  return EBUSY;
}

UucpLock::~UucpLock() {
  if (!file_.empty()) unlink(file_.c_str());
}

}  // namespace orba
