// Whole files for tests: reading, writing, and contents that differ from
// one seed to the next, so that a compare catches any loss or damage.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orba::test {

// The file's bytes; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// Makes or replaces the file with `bytes`.
void WriteFile(const std::string& path, std::string_view bytes);
// `size` bytes of a pattern chosen by `seed`.
std::string PatternBytes(size_t size, unsigned seed);
// Writes a file of `size` pattern bytes at dir/name (dir is made when
// missing) and returns its path.
std::string MakePatternFile(const std::string& dir, const std::string& name, size_t size, unsigned seed);

}  // namespace orba::test
