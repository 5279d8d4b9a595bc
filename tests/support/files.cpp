/*
 * Reads and writes whole files as raw bytes and makes repeatable test content from a size and a
 * seed.
 */
#include "support/files.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace orba::test {

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string PatternBytes(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a few steps, so the byte comes from bits 16 to
    // 23.
    c = static_cast<char>(x >> 16);
  }
  return s;
}

std::string MakePatternFile(const std::string& dir, const std::string& name, size_t size, unsigned seed) {
  std::filesystem::create_directories(dir);
  std::string path = dir + "/" + name;
  WriteFile(path, PatternBytes(size, seed));
  return path;
}

}  // namespace orba::test
