// A GoogleTest check that two files hold the same bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"

namespace orba::test {

// Both files exist with the same bytes (sizes in the message otherwise).
inline ::testing::AssertionResult SameFile(const std::string& got, const std::string& want) {
  std::string a = ReadFile(got), b = ReadFile(want);
  bool exists = std::filesystem::exists(got);
  if (exists && a == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " (" << (exists ? std::to_string(a.size()) : "missing")
                                       << " bytes) differs from " << want << " (" << b.size() << " bytes)";
}

}  // namespace orba::test
