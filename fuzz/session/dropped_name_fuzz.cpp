// A dropped name that is no existing file becomes one line of the node's
// request file and nothing else: whatever the name, no file but that one is
// created, and it holds only complete lines.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_store.h"
#include "platform/fixed_text.h"
#include "session/request_file.h"
#include "support/temp_dir.h"

namespace {

const std::string& Folder() {
  static const orba::test::TempDir folder;
  return folder.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  name = name.c_str();
  // Only names that do not exist are requests; keep the fuzzer away from
  // dropping real files of the machine.
  struct stat info;
  if (stat(name.c_str(), &info) == 0) return 0;

  gConfig.Clear();
  orba::CopyText(gConfig.paths.tempPath, Folder() + "/");
  SessionEntry entry{};
  entry.node.address = {2, 240, 5, 0};
  AddDroppedName(&entry, name.c_str());

  int files = 0;
  for (const auto& f : std::filesystem::directory_iterator(Folder())) {
    ++files;
    if (f.path().filename() != "00F00005.REQ") std::abort();
    std::ifstream in(f.path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    if (content.size() < 2 || content.compare(content.size() - 2, 2, "\r\n") != 0) std::abort();
    if (content.find_first_of("\r\n") != content.size() - 2) std::abort();  // exactly one line
  }
  if (files > 1) std::abort();
  std::filesystem::remove(Folder() + "/00F00005.REQ");
  return 0;
}
