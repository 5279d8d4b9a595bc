// A fresh folder for one test, under the system's temporary folder ($TMPDIR
// or /tmp), removed with everything in it when the object goes.  Made with
// EnterDir::kYes it is also the working folder while it lives (the programs
// read and write their profile and logs there), and the old one comes back.
#pragma once

#include <string>
#include <string_view>

namespace orba::test {

enum class EnterDir { kNo, kYes };

class TempDir {
 public:
  explicit TempDir(EnterDir enter = EnterDir::kNo);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing separator.
  const std::string& Path() const { return path_; }
  // The folder with a trailing separator, as the profile's paths have it.
  std::string Slash() const { return path_ + "/"; }
  // A name inside the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` to the file `name` inside the folder; returns its path.
  std::string MakeFile(const std::string& name, std::string_view content) const;
  // Leaves the folder on disk (say, for a look after a failed test).
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  std::string previous_;
  bool keep_ = false;
};

}  // namespace orba::test
