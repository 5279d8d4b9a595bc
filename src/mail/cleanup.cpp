#include "mail/cleanup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_store.h"
#include "platform/log.h"

namespace {

// Holds an advisory write lock for the short rewrite of the header, so a
// scanner or editor that locks the same way does not see a half-written one.
bool LockForWrite(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLK, &lock) == 0;
}

bool ReadAll(int fd, uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = read(fd, buf + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t put = write(fd, buf + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// Marks one stored message as delivered: deleted when it asks to be killed
// once sent, else the Sent bit is set in its header.
void FinishMessage(uint16_t number) {
  char path[300];
  std::snprintf(path, sizeof path, "%s%u.MSG", gConfig.paths.netmailPath, number);
  int fd = open(path, O_RDWR);
  if (fd < 0 || !LockForWrite(fd)) {
    int rc = errno;
    if (fd >= 0) close(fd);
    ErrorBox(rc, "Cannot open file for cleanup %s", path);
    return;
  }
  uint8_t header[kStoredHeaderSize];
  if (!ReadAll(fd, header, sizeof header)) {
    // Too short to be a stored message: leave it as it is.
    close(fd);
    ErrorBox(EIO, "Cannot open file for cleanup %s", path);
    return;
  }
  uint16_t attribute = static_cast<uint16_t>(header[kStoredAttributeOffset] | (header[kStoredAttributeOffset + 1] << 8));
  if (attribute & MSG_ATTR_KILL_SENT) {
    close(fd);
    unlink(path);
    return;
  }
  attribute |= MSG_ATTR_SENT;
  header[kStoredAttributeOffset] = static_cast<uint8_t>(attribute & 0xFF);
  header[kStoredAttributeOffset + 1] = static_cast<uint8_t>(attribute >> 8);
  if (lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(fd, header, sizeof header)) {
    ErrorBox(errno, "Cannot open file for cleanup %s", path);
  }
  close(fd);
}

void FinishFile(const FileEntry& file) {
  if (file.flags & FILE_TRUNCATE_WHEN_DONE) {
    int fd = open(file.path, O_RDWR | O_TRUNC);
    if (fd < 0) {
      ErrorBox(errno, "Cannot open file for cleanup %s", file.path);
    } else {
      close(fd);
    }
  }
  if (file.flags & FILE_DELETE_WHEN_DONE) unlink(file.path);  // a failure changes nothing here
}

// Takes file i off the list; the following files move up one place and the
// last place becomes empty.
void RemoveFile(SessionEntry* entry, int i) {
  std::memmove(&entry->files[i], &entry->files[i + 1], sizeof(FileEntry) * (kMaxFiles - 1 - i));
  std::memset(&entry->files[kMaxFiles - 1], 0, sizeof(FileEntry));
}

}  // namespace

int CleanUpEntry(SessionEntry* entry, int mode) {
  int i = 0;
  while (i < kMaxFiles && entry->files[i].path[0] != '\0') {
    FileEntry& file = entry->files[i];
    if (mode == CLEANUP_SENT && file.sent == 1) {
      for (int m = 0; m < kMaxFileMessages && file.messages[m] != 0; ++m) FinishMessage(file.messages[m]);
    }
    bool finished = (mode == CLEANUP_SENT && file.sent == 1) ||
                    (mode == CLEANUP_DISCARD && (file.flags & FILE_REMOVE_WHEN_DISCARDED));
    if (!finished) {
      ++i;
      continue;
    }
    FinishFile(file);
    RemoveFile(entry, i);
  }
  return entry->files[0].path[0] == '\0' ? 1 : 0;
}
