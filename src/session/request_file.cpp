/*
 * Puts outgoing files and file requests on a session entry. A dropped name that exists on disk is
 * added as a file to send; one that does not becomes a request to the remote node.
 */
#include "session/request_file.h"

#include <sys/stat.h>

#include "mail/add_file.h"
#include "platform/log.h"

int16_t AddUserFile(SessionEntry* entry, const char* path) {
  int16_t index = AddFileToEntry(entry, path, 0);
  if (index < 0) {
    const FidoAddress& a = entry->node.address;
    WriteLog("Cannot add %s for %d:%d/%d.%d (the list holds %d files, or it is no file that can be sent)", path, a.zone,
             a.net, a.node, a.point, kMaxFiles);
  }
  return index;
}

void AddDroppedName(SessionEntry* entry, const char* name) {
  const FidoAddress& a = entry->node.address;
  struct stat info;
  if (stat(name, &info) == 0) {
    // A directory is neither sent nor requested.
    if (S_ISDIR(info.st_mode)) return;
    if (AddUserFile(entry, name) >= 0) WriteLog("Adding %s for %d:%d/%d.%d", name, a.zone, a.net, a.node, a.point);
    return;
  }
  std::string_view line(name);
  // Cut at the first control character: "A.ZIP\r\n" becomes "A.ZIP", and a text that starts with
  // one is dropped.
  for (size_t i = 0; i < line.size(); ++i) {
    if (static_cast<unsigned char>(line[i]) < 32) {
      line = line.substr(0, i);
      break;
    }
  }
  if (line.empty()) return;
  if (AppendRequest(entry, line) >= 0) {
    std::string shown(line);
    WriteLog("Request %s from %d:%d/%d.%d", shown.c_str(), a.zone, a.net, a.node, a.point);
  }
}
