#include "config/profile_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

#include "config/profile_container.h"

struct ProfileHandle {
  ProfileHandle(std::string name, bool isNew) : fileName(std::move(name)), changed(isNew) {}

  // Indexes of the names, so that look-ups stay quick in large profiles.
  void Reindex() {
    appIndex.clear();
    keyIndex.assign(apps.size(), {});
    for (size_t a = 0; a < apps.size(); ++a) {
      appIndex.emplace(apps[a].name, a);
      for (size_t k = 0; k < apps[a].keys.size(); ++k) keyIndex[a].emplace(apps[a].keys[k].name, k);
    }
  }
  ProfileApp* FindApp(const char* app, size_t* index = nullptr) {
    auto found = appIndex.find(app);
    if (found == appIndex.end()) return nullptr;
    if (index) *index = found->second;
    return &apps[found->second];
  }
  ProfileKey* FindKey(size_t app, const char* key) {
    auto found = keyIndex[app].find(key);
    return found == keyIndex[app].end() ? nullptr : &apps[app].keys[found->second];
  }

  std::string fileName;
  std::vector<ProfileApp> apps;
  std::unordered_map<std::string, size_t> appIndex;
  std::vector<std::unordered_map<std::string, size_t>> keyIndex;
  bool changed;
};

namespace {

// Larger files are not profiles; refusing them keeps a wrong name from
// filling the memory.
constexpr off_t kMaxProfileFileSize = 64 << 20;
// How long a save waits for another writer's lock.
constexpr int kLockWaitMs = 5000;
constexpr int kLockPollMs = 50;

bool Fail(std::string* whyNot, std::string why) {
  if (whyNot) *whyNot = std::move(why);
  return false;
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A profile reached through a symbolic link is saved where the link points
// (even when that file does not exist yet), so the link stays.
std::string ResolvedTarget(const std::string& path) {
  std::string target = path;
  for (int depth = 0; depth < 8; ++depth) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char link[PATH_MAX];
    ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
    if (n <= 0) break;
    std::string next(link, size_t(n));
    target = next[0] == '/' ? next : FolderOf(target) + "/" + next;
  }
  return target;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, bool* missing, std::string* whyNot) {
  *missing = false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return Fail(whyNot, SystemError(path));
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(whyNot, path + ": not a regular file");
  }
  if (ok && st.st_size > kMaxProfileFileSize) {
    close(fd);
    return Fail(whyNot, path + ": too large for a profile");
  }
  bytes->clear();
  uint8_t chunk[65536];
  while (ok) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes->insert(bytes->end(), chunk, chunk + n);
    if (bytes->size() > size_t(kMaxProfileFileSize)) {
      close(fd);
      return Fail(whyNot, path + ": too large for a profile");
    }
  }
  if (!ok) {
    int saved = errno;
    close(fd);
    errno = saved;
    return Fail(whyNot, SystemError(path));
  }
  close(fd);
  return true;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Takes the advisory write lock on the profile file itself (created empty if
// it does not exist yet), waiting a while for another writer.  Returns the
// locked descriptor, or -1.  `created` tells whether this call made the file.
int LockProfileFile(const std::string& path, bool* created, std::string* whyNot) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    *created = false;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      *created = fd >= 0;
      if (fd < 0 && errno == EEXIST) continue;
    }
    if (fd < 0) {
      Fail(whyNot, SystemError(path));
      return -1;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int waited = 0;
    while (fcntl(fd, F_SETLK, &lock) != 0) {
      if ((errno != EACCES && errno != EAGAIN) || waited >= kLockWaitMs) {
        Fail(whyNot, errno == EACCES || errno == EAGAIN ? path + ": locked by another program" : SystemError(path));
        close(fd);
        if (*created) unlink(path.c_str());
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
      waited += kLockPollMs;
    }
    // Another writer may have renamed its new file over the one we locked
    // while we waited; then lock the file that is there now.
    struct stat locked, current;
    if (fstat(fd, &locked) == 0 && stat(path.c_str(), &current) == 0 && locked.st_dev == current.st_dev &&
        locked.st_ino == current.st_ino)
      return fd;
    close(fd);
  }
  Fail(whyNot, path + ": keeps being replaced by another program");
  return -1;
}

// Replaces the file at `path` with `bytes` so that a crash at any moment
// leaves either the old or the new contents: write a temporary file in the
// same folder, flush it to disk, rename it over the old file, flush the
// folder.
bool SaveAtomically(const std::string& fileName, const std::vector<uint8_t>& bytes, std::string* whyNot) {
  std::string path = ResolvedTarget(fileName);
  bool created = false;
  int lockFd = LockProfileFile(path, &created, whyNot);
  if (lockFd < 0) return false;
  struct stat old;
  mode_t mode = fstat(lockFd, &old) == 0 ? old.st_mode & 07777 : 0600;

  std::string folder = FolderOf(path);
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string temp = folder + "/." + base + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  bool ok = fd >= 0;
  std::string why;
  if (!ok) why = SystemError("cannot create a temporary file in " + folder);
  if (ok && !(fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0)) {
    ok = false;
    why = SystemError(temp);
  }
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    why = SystemError(temp);
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    why = SystemError(path);
  }
  if (!ok) {
    if (fd >= 0) unlink(temp.c_str());
    if (created) unlink(path.c_str());
    close(lockFd);
    return Fail(whyNot, why);
  }
  int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  close(lockFd);
  return true;
}

// The list form of names: each with its NUL, and one more NUL at the end.
template <typename Items>
std::vector<uint8_t> NameList(const Items& items) {
  std::vector<uint8_t> list;
  for (const auto& item : items) {
    list.insert(list.end(), item.name.begin(), item.name.end());
    list.push_back(0);
  }
  list.push_back(0);
  return list;
}

// The bytes a query answers with, or false when there is nothing.
bool QueryValue(HINI ini, const char* app, const char* key, std::vector<uint8_t>* list,
                const std::vector<uint8_t>** value) {
  if (!ini) return false;
  if (!app) {
    *list = NameList(ini->apps);
    *value = list;
    return true;
  }
  size_t index = 0;
  ProfileApp* found = ini->FindApp(app, &index);
  if (!found) return false;
  if (!key) {
    *list = NameList(found->keys);
    *value = list;
    return true;
  }
  ProfileKey* k = ini->FindKey(index, key);
  if (!k) return false;
  *value = &k->data;
  return true;
}

}  // namespace

HINI PrfOpenProfile(const char* fileName, std::string* whyNot) {
  if (!fileName || !*fileName) {
    Fail(whyNot, "no profile file name");
    return nullptr;
  }
  auto ini = new ProfileHandle(fileName, false);
  std::vector<uint8_t> bytes;
  bool missing = false;
  if (ReadWholeFile(fileName, &bytes, &missing, whyNot)) {
    std::string why;
    if (!ParseProfileImage(bytes, &ini->apps, &why)) {
      Fail(whyNot, std::string(fileName) + ": " + why);
      delete ini;
      return nullptr;
    }
    ini->Reindex();
  } else if (!missing) {
    delete ini;
    return nullptr;
  }
  return ini;
}

HINI PrfCreateProfile(const char* fileName, std::string* whyNot) {
  if (!fileName || !*fileName) {
    Fail(whyNot, "no profile file name");
    return nullptr;
  }
  std::string folder = FolderOf(ResolvedTarget(fileName));
  struct stat st;
  if (stat(fileName, &st) == 0 && !S_ISREG(st.st_mode)) {
    Fail(whyNot, std::string(fileName) + ": not a regular file");
    return nullptr;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    Fail(whyNot, SystemError(folder));
    return nullptr;
  }
  // Marked changed, so that closing writes the file even when nothing was
  // stored: a new profile replaces the old one in every case.
  return new ProfileHandle(fileName, true);
}

bool PrfQueryProfileSize(HINI ini, const char* app, const char* key, ULONG* size) {
  std::vector<uint8_t> list;
  const std::vector<uint8_t>* value = nullptr;
  if (!size || !QueryValue(ini, app, key, &list, &value)) return false;
  *size = ULONG(value->size());
  return true;
}

bool PrfQueryProfileData(HINI ini, const char* app, const char* key, void* buffer, ULONG* size) {
  std::vector<uint8_t> list;
  const std::vector<uint8_t>* value = nullptr;
  if (!size || !QueryValue(ini, app, key, &list, &value)) return false;
  ULONG n = value->size() < *size ? ULONG(value->size()) : *size;
  if (n) std::memcpy(buffer, value->data(), n);
  *size = n;
  return true;
}

bool PrfWriteProfileData(HINI ini, const char* app, const char* key, const void* data, ULONG size) {
  if (!ini || !app || !*app || (key && !*key)) return false;
  if (std::strlen(app) > kMaxProfileNameSize || (key && std::strlen(key) > kMaxProfileNameSize)) return false;
  bool remove = !key || !data || size == 0;
  if (!remove && size > kMaxProfileValueSize) return false;
  size_t index = 0;
  ProfileApp* found = ini->FindApp(app, &index);
  if (remove) {
    if (!found) return true;
    if (key) {
      std::erase_if(found->keys, [key](const ProfileKey& k) { return k.name == key; });
    } else {
      found->keys.clear();
    }
    if (found->keys.empty()) ini->apps.erase(ini->apps.begin() + ptrdiff_t(index));
    ini->Reindex();
    ini->changed = true;
    return true;
  }
  if (!found) {
    index = ini->apps.size();
    ini->apps.push_back(ProfileApp{app, {}});
    ini->appIndex.emplace(app, index);
    ini->keyIndex.emplace_back();
    found = &ini->apps.back();
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (ProfileKey* k = ini->FindKey(index, key)) {
    k->data.assign(bytes, bytes + size);
  } else {
    ini->keyIndex[index].emplace(key, found->keys.size());
    found->keys.push_back(ProfileKey{key, std::vector<uint8_t>(bytes, bytes + size)});
  }
  ini->changed = true;
  return true;
}

bool PrfCloseProfile(HINI ini, std::string* whyNot) {
  if (!ini) return Fail(whyNot, "no profile");
  bool ok = !ini->changed || SaveAtomically(ini->fileName, BuildProfileImage(ini->apps), whyNot);
  delete ini;
  return ok;
}
