#include "app/log_file.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orba {

int LogFile::Open(const char* path) {
  Close();
  int fd = open(path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  // Others may read the log while it is open, but not write to it: an
  // advisory write lock on the whole file, which a second mailer's open
  // fails on.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &lock) != 0) {
    int rc = errno == EACCES ? EAGAIN : errno;
    close(fd);
    return rc;
  }
  fd_ = fd;
  return 0;
}

void LogFile::WriteLine(const char* line) {
  if (fd_ < 0 || !line) return;
  // One write for the line and its end, so a reader never sees half a line.
  char crlf[] = {'\r', '\n'};
  iovec parts[2] = {{const_cast<char*>(line), std::strlen(line)}, {crlf, 2}};
  ssize_t ignored = writev(fd_, parts, 2);
  (void)ignored;
}

void LogFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace orba
