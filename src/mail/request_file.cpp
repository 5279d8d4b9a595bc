#include "mail/request_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "config/config_store.h"
#include "mail/add_file.h"
#include "platform/fixed_text.h"
#include "platform/log.h"

std::string RequestFilePath(const FidoAddress& node) {
  char name[16];
  orba::FormatText(name, "%04X%04X.REQ", static_cast<uint16_t>(node.net), static_cast<uint16_t>(node.node));
  return std::string(orba::FieldText(gConfig.paths.tempPath)) + name;
}

int16_t AppendRequest(SessionEntry* entry, std::string_view text) {
  std::string lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      lines.append(text.substr(start, end - start));
      lines += "\r\n";
    }
    start = end + 1;
  }
  if (lines.empty()) return -1;

  std::string path = RequestFilePath(entry->node.address);
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) {
    ErrorBox(errno, "Cannot open file %s", path.c_str());
    return -1;
  }
  bool written = write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  int rc = errno;
  close(fd);
  if (!written) {
    ErrorBox(rc, "Cannot write file %s", path.c_str());
    return -1;
  }
  return AddFileToEntry(entry, path.c_str(), REQUEST_FILE_FLAGS);
}
