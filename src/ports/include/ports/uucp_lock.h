// UucpLock: the lock file by which modem programs on Linux (gettys,
// terminal programs, other mailers) keep off a serial device that another
// one uses: "LCK..<device>" in the lock folder, holding the owner's PID as
// ten characters and a line feed.  A lock whose owner is gone is stale and
// taken over.  Where the lock folder cannot be written, the device is used
// without a lock (TIOCEXCL still guards it).
#pragma once

#include <string>
#include <utility>

namespace orba {

inline constexpr char kLockFolder[] = "/run/lock";

class UucpLock {
 public:
  UucpLock() = default;
  ~UucpLock();
  UucpLock(UucpLock&& other) noexcept : file_(std::move(other.file_)) { other.file_.clear(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // 0 when the device is ours (locked, or no lock could be written); EBUSY
  // when a running program holds its lock.
  [[nodiscard]] int Take(const std::string& devicePath, const std::string& folder = kLockFolder);
  // The lock file's name for a device: "/dev/ttyS0" -> "LCK..ttyS0",
  // "/dev/pts/3" -> "LCK..pts_3".
  static std::string LockName(const std::string& devicePath);

 private:
  std::string file_;  // empty while no lock is held
};

}  // namespace orba
