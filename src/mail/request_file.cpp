/*
 * Keeps the file requests of a session entry in a text file named after the entry's node.
 * AppendRequest tidies the lines, finds the entry's request file through EntryRequestFile or has
 * one created, appends to it and puts it on the entry's list. Two entries can need the same file
 * name, so the second file goes into a folder of its own, which RemoveRequestFolder deletes once
 * the file in it is gone.
 */
#include "mail/request_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "config/config_store.h"
#include "config/folder_path.h"
#include "mail/add_file.h"
#include "platform/fixed_text.h"
#include "platform/log.h"

namespace {

// CreateRequestFile builds folder names from this prefix and RemoveRequestFolder recognises them
// by it, so both must use the same one.
constexpr char kFolderPrefix[] = "ORBAREQ.";
// A request line may carry a password ("NAME !secret"): the file is private.
constexpr mode_t kRequestFileMode = 0600;

std::string TempPath() { return FolderPath(orba::FieldText(gConfig.paths.tempPath)); }

// Makes a new request file for `node`; its descriptor, or -1 with errno set
// and `path` naming what could not be made.
int CreateRequestFile(const FidoAddress& node, std::string* path) {
  std::string name = RequestFileName(node);
  *path = TempPath() + name;
  // O_EXCL tells a new file from one that exists, so lines for one entry are not mixed into
  // another's file.
  int fd = open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, kRequestFileMode);
  if (fd >= 0 || errno != EEXIST) return fd;
  // Another entry's: this one gets a folder of its own.
  std::string folder = TempPath() + kFolderPrefix + "XXXXXX";
  std::vector<char> pattern(folder.begin(), folder.end());
  pattern.push_back('\0');
  if (mkdtemp(pattern.data()) == nullptr) {
    *path = folder;
    return -1;
  }
  *path = std::string(pattern.data()) + "/" + name;
  fd = open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, kRequestFileMode);
  if (fd < 0) {
    int rc = errno;
    // The folder was made a moment ago for this file alone; errno is kept for the caller's report.
    rmdir(pattern.data());
    errno = rc;
  }
  return fd;
}

}  // namespace

// Net and node as four hex digits each: 5020/1042 gives "139C0412.REQ". The casts keep a negative
// value to four digits.
std::string RequestFileName(const FidoAddress& node) {
  char name[16];
  orba::FormatText(name, "%04X%04X.REQ", static_cast<uint16_t>(node.net), static_cast<uint16_t>(node.node));
  return name;
}

std::string EntryRequestFile(const SessionEntry& entry) {
  const std::string name = "/" + RequestFileName(entry.node.address);
  for (const FileEntry& file : entry.files) {
    std::string_view path = orba::FieldText(file.path);
    if (path.empty()) break;
    // The leading slash in `name` makes the whole last path component match, not just its tail.
    if (file.flags == REQUEST_FILE_FLAGS && path.size() > name.size() &&
        path.substr(path.size() - name.size()) == name)
      return std::string(path);
  }
  return "";
}

// Returns the file's index on the entry's list, or -1 when there is no line to add, the file
// cannot be written or the list does not take it.
int16_t AppendRequest(SessionEntry* entry, std::string_view text) {
  std::string lines;
  size_t start = 0;
  while (start <= text.size()) {
    // CR and LF each end a line, so a CRLF pair yields an empty piece, which is skipped.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      lines.append(text.substr(start, end - start));
      lines += "\r\n";
    }
    start = end + 1;
  }
  if (lines.empty()) return -1;

  std::string path = EntryRequestFile(*entry);
  bool created = path.empty();
  int fd = created ? CreateRequestFile(entry->node.address, &path)
                   : open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kRequestFileMode);
  if (fd < 0) {
    ErrorBox(errno, "Cannot open file %s", path.c_str());
    return -1;
  }
  // One write on an O_APPEND descriptor puts the lines at the end; a short count is treated as
  // failure.
  bool written = write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  int rc = errno;
  close(fd);
  if (!written) {
    ErrorBox(rc, "Cannot write file %s", path.c_str());
    return -1;
  }
  int16_t index = AddFileToEntry(entry, path.c_str(), REQUEST_FILE_FLAGS);
  // A new file the full list cannot take would belong to no entry.
  if (index < 0 && created) {
    unlink(path.c_str());
    RemoveRequestFolder(path.c_str());
  }
  return index;
}

// Acts on folders named with the prefix plus the six characters mkdtemp fills in, and leaves the
// temp folder itself alone. rmdir refuses a folder that is not empty, so the file must be unlinked
// first.
void RemoveRequestFolder(const char* path) {
  std::string_view p(path);
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return;
  std::string_view folder = p.substr(0, slash);
  std::string own = TempPath() + kFolderPrefix;
  if (folder.size() == own.size() + 6 && folder.substr(0, own.size()) == own) rmdir(std::string(folder).c_str());
}
