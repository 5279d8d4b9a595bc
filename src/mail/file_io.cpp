/*
 * Repeats read, pread and pwrite until the wanted bytes are moved, since one call may transfer
 * fewer than asked. ReadExactly advances the descriptor's position, while WriteAt and ReadWhole
 * carry their own offset and leave it alone. A caller can therefore read a header and write it
 * back at 0 without seeking.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orba::mail {

bool LockWhole(int fd) {
  struct flock lock {};
  // Start and length stay zero from the braces; length 0 reaches to the end however far the file
  // grows.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLK, &lock) == 0;
}

bool ReadExactly(int fd, void* buffer, size_t n) {
  auto* at = static_cast<char*>(buffer);
  while (n > 0) {
    ssize_t got = read(fd, at, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    at += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAt(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    ssize_t put = pwrite(fd, bytes.data(), bytes.size(), offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
    offset += put;
  }
  return true;
}

bool ReadWhole(int fd, std::string* bytes) {
  bytes->clear();
  // A plain file is read up to the size it has; anything else to its end.
  struct stat info;
  off_t size = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
  if (size > 0) bytes->reserve(static_cast<size_t>(size));
  char block[65536];
  off_t offset = 0;
  while (size < 0 || offset < size) {
    ssize_t got = pread(fd, block, sizeof block, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    // A file that shrank meanwhile ends here, still as a success with fewer bytes.
    if (got == 0) break;
    bytes->append(block, static_cast<size_t>(got));
    offset += got;
  }
  return true;
}

}  // namespace orba::mail
