// Helpers for the nodelist tests: compiling a text nodelist into a folder
// and looking keys up the way the Select Node dialog does.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fido/address.h"
#include "nodelist/nodelist_compiler.h"
#include "nodelist/nodelist_lookup.h"
#include "nodelist/nodelist_text.h"
#include "nodelist/v7_writer.h"
#include "platform/fixed_text.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace nodelist_test {

using orba::test::ReadFile;
using orba::test::TempDir;
using orba::test::WriteFile;

// Compiles the texts into `dir`; fails the test on any problem.
inline void Compile(const std::string& nodelist, const std::string& points, const std::string& dir,
                    nlc::TcpNodes tcp = nlc::TcpNodes::kCallOverTcp) {
  std::vector<nlc::TextEntry> nodes, pointEntries;
  std::vector<nlc::Problem> problems;
  nlc::ReadNodelist(nodelist, 0, &nodes, &problems);
  nlc::ReadPointList(points, &pointEntries, &problems);
  for (const nlc::Problem& p : problems) ADD_FAILURE() << "line " << p.line << ": " << p.message;
  nlc::CompileCounts counts;
  std::string failed;
  ASSERT_EQ(nlc::WriteVersion7(dir, nlc::CompileEntries(nodes, pointEntries, nlc::DefaultTypeTable(), &counts, tcp),
                               &failed),
            0)
      << failed;
}

// The key as the Select Node dialog reads it: a name when it starts with a
// letter, else an address with the own address 2:240/1.
inline NodelistRequest Request(const std::string& text) {
  NodelistRequest r{};
  SetKeyFromText(&r, text.c_str(), {2, 240, 1, 0});
  return r;
}

inline std::vector<NodeRecord> LookUp(const std::string& dir, const NodelistRequest& request, bool keepPoints = true,
                                      LookUpStats* stats = nullptr) {
  NodelistRequest r = request;
  LookUpNodesIn(dir.c_str(), keepPoints, &r, stats);
  std::vector<NodeRecord> found(r.results, r.results + r.count);
  delete[] r.results;
  return found;
}

inline std::vector<NodeRecord> LookUp(const std::string& dir, const std::string& key, bool keepPoints = true,
                                      LookUpStats* stats = nullptr) {
  return LookUp(dir, Request(key), keepPoints, stats);
}

inline std::vector<std::string> Addresses(const std::vector<NodeRecord>& records) {
  std::vector<std::string> out;
  for (const NodeRecord& r : records) out.push_back(FormatAddress(r.address));
  return out;
}

}  // namespace nodelist_test
