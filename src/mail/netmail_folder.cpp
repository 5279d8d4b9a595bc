/*
 * Turns file names into message numbers and back for a folder that may mix spellings.
 * MessageNumberFromName is the common rule: the listing sorts by it, and the lookup compares with
 * it when the usual spellings fail. Its 0 means "no number", which is why the sort treats 0 as a
 * case of its own.
 */
#include "mail/netmail_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::string_view kExtension = ".MSG";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool IsStoredMessageName(std::string_view name) {
  // Something must stand before the extension, so ".MSG" alone fails; this also keeps the substr
  // start in range.
  if (name.size() <= kExtension.size()) return false;
  std::string_view ext = name.substr(name.size() - kExtension.size());
  for (size_t i = 0; i < ext.size(); ++i)
    if (Upper(ext[i]) != kExtension[i]) return false;
  return true;
}

uint16_t MessageNumberFromName(std::string_view name) {
  if (!IsStoredMessageName(name)) return 0;
  std::string_view digits = name.substr(0, name.size() - kExtension.size());
  // Five digits reach 99999 at most, so the sum cannot overflow 32 bits; "65536.MSG" is then
  // refused by the range check at the end.
  if (digits.empty() || digits.size() > 5) return 0;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value <= 0xFFFF ? static_cast<uint16_t>(value) : 0;
}

bool ListStoredMessages(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (dirent* e = readdir(dir)) {
    if (IsStoredMessageName(e->d_name)) names->emplace_back(e->d_name);
  }
  closedir(dir);
  // Numbered messages in the order they were written; a name without a
  // number after them.
  std::sort(names->begin(), names->end(), [](const std::string& a, const std::string& b) {
    uint16_t na = MessageNumberFromName(a), nb = MessageNumberFromName(b);
    if ((na == 0) != (nb == 0)) return na != 0;
    // "2.msg" and "0002.msg" share number 2, so the name decides and the order stays definite.
    return na != nb ? na < nb : a < b;
  });
  return true;
}

std::string FindMessageFile(const std::string& folder, uint16_t number) {
  // The usual spellings first, so that a large folder is read only when a
  // name is spelled otherwise ("2.Msg", "0002.msg").
  std::string n = std::to_string(number);
  struct stat info;
  for (const char* ext : {".MSG", ".msg"}) {
    std::string path = folder + n + ext;
    // lstat does not follow a symbolic link, so the link itself counts as found even when its
    // target is gone.
    if (lstat(path.c_str(), &info) == 0) return path;
  }
  std::string found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      if (MessageNumberFromName(e->d_name) == number) {
        found = folder + e->d_name;
        break;
      }
    }
    closedir(dir);
  }
  return found;
}
