// Files of the Zmodem tests: the temporary folder, and files as bytes.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"
#include "test_lines.h"

namespace zt {

using orba::test::TempDir;

// The bytes depend only on n and seed, since mt19937's output is fixed by the standard; each keeps
// the low eight bits of one draw.
inline Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(gen());
  return b;
}

inline void WriteFile(const std::string& path, const Bytes& data, int64_t mtime = 0) {
  // The temporary stream closes at the end of this statement, so the later flush cannot overwrite
  // the time set below.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
  // With mtime 0 the file keeps its time of writing.
  if (mtime) {
    struct timespec t[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    utimensat(AT_FDCWD, path.c_str(), t, 0);
  }
}

inline Bytes ReadFile(const std::string& path) { return B(orba::test::ReadFile(path)); }

// Whole seconds, or -1 when stat fails.
inline int64_t MTime(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

}  // namespace zt
