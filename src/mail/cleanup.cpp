#include "mail/cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "config/config_store.h"
#include "config/folder_path.h"
#include "file_io.h"
#include "mail/netmail_folder.h"
#include "mail/request_file.h"
#include "mail/stored_message.h"
#include "platform/fixed_text.h"
#include "platform/log.h"

namespace {

// Marks one stored message as delivered: deleted when it asks to be killed
// once sent, else the Sent bit is set in its header.
void FinishMessage(uint16_t number) {
  std::string folder = FolderPath(orba::FieldText(gConfig.paths.netmailPath));
  std::string found = FindMessageFile(folder, number);
  std::string path = found.empty() ? folder + std::to_string(number) + ".MSG" : found;
  // Not through a symbolic link: the Sent bit goes into the folder's own file.
  int fd = found.empty() ? -1 : open(path.c_str(), O_RDWR | O_NOFOLLOW);
  if (fd < 0 || !orba::mail::LockWhole(fd)) {
    int rc = found.empty() ? ENOENT : errno;
    if (fd >= 0) close(fd);
    ErrorBox(rc, "Cannot open file for cleanup %s", path.c_str());
    return;
  }
  uint8_t header[kStoredHeaderSize];
  if (!orba::mail::ReadExactly(fd, header, sizeof header)) {
    // Too short to be a stored message: leave it as it is.
    close(fd);
    ErrorBox(EIO, "Cannot open file for cleanup %s", path.c_str());
    return;
  }
  uint16_t attribute = static_cast<uint16_t>(header[kStoredAttributeOffset] | (header[kStoredAttributeOffset + 1] << 8));
  if (attribute & MSG_KILL_SENT) {
    close(fd);
    unlink(path.c_str());
    WriteLog("Msg %u delivered: deleted (KillSent)", number);
    return;
  }
  attribute |= MSG_SENT;
  header[kStoredAttributeOffset] = static_cast<uint8_t>(attribute & 0xFF);
  header[kStoredAttributeOffset + 1] = static_cast<uint8_t>(attribute >> 8);
  if (!orba::mail::WriteAt(fd, std::string_view(reinterpret_cast<char*>(header), sizeof header), 0)) {
    ErrorBox(errno, "Cannot open file for cleanup %s", path.c_str());
  } else {
    WriteLog("Msg %u delivered: marked Sent", number);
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
  if (file.flags & FILE_DELETE_WHEN_DONE) {
    unlink(file.path);  // a failure changes nothing here
    RemoveRequestFolder(file.path);
  }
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
