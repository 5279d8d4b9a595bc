/*
 * Checks the path and the disk before writing to the entry, so a return of -1 leaves the list
 * untouched.
 */
#include "mail/add_file.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/fixed_text.h"

int16_t AddFileToEntry(SessionEntry* entry, const char* path, uint16_t flags) {
  if (path == nullptr || path[0] == '\0') return -1;
  if (std::strlen(path) >= sizeof(FileEntry::path)) return -1;  // would not fit whole
  int index = 0;
  // Stopping at the first empty place relies on a list without gaps; behind a gap, the same path
  // would be missed.
  while (index < kMaxFiles && entry->files[index].path[0] != '\0' &&
         std::strcmp(entry->files[index].path, path) != 0) {
    ++index;
  }
  if (index == kMaxFiles) return -1;
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;

  FileEntry& file = entry->files[index];
  orba::CopyText(file.path, path);
  file.size = static_cast<uint32_t>(info.st_size);
  file.flags = flags;
  file.sent = 0;
  return static_cast<int16_t>(index);
}
