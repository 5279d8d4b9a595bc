// An advisory lock on the nodelist directory (flock on the directory
// itself).  orba-nlc holds it exclusively while it renames new files into
// place; a look-up holds it shared while it opens the index and the data
// file, so it never pairs an index of one compile with the data of another.
// Programs that do not take the lock are not held back.
#pragma once

#include <string>

namespace v7 {

class DirectoryLock {
 public:
  // Waits for the lock at most kMaxWaitMs (a compiler holds it only for its
  // renames) and gives up early when the calling worker is asked to stop;
  // without the lock the caller goes on as before.
  DirectoryLock(const std::string& directory, bool exclusive);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  bool Held() const { return held_; }

  static constexpr int kMaxWaitMs = 2000;

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace v7
