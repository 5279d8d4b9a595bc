#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/files.h"

namespace orba::test {

namespace fs = std::filesystem;

TempDir::TempDir(EnterDir enter) {
  std::string pattern = (fs::temp_directory_path() / "orba-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder like " + pattern);
  path_ = pattern;
  if (enter == EnterDir::kYes) {
    previous_ = fs::current_path().string();
    fs::current_path(path_);
  }
}

std::string TempDir::MakeFile(const std::string& name, std::string_view content) const {
  std::string path = File(name);
  WriteFile(path, content);
  return path;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!previous_.empty()) fs::current_path(previous_, ignored);
  if (keep_) return;
  // A test may have taken rights away to see a write fail: every folder is
  // given them back first, so that everything can go.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

}  // namespace orba::test
