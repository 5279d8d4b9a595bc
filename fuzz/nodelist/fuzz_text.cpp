// Fuzzes what orba-nlc reads (text nodelists, point lists, type tables) and
// checks what it writes: every compiled record must be found again through
// both indexes by a key that matches everything.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "nodelist/nodelist_compiler.h"
#include "nodelist/nodelist_text.h"
#include "nodelist/v7_format.h"
#include "nodelist/v7_index.h"
#include "nodelist/v7_writer.h"

namespace {

// Returns the number of hits, not of distinct offsets, so a record listed twice counts twice. The
// index goes through a memory file because WalkIndex reads from a descriptor, and a walk that
// stops early or meets a damaged block traps here.
size_t FoundByEverythingKey(const std::string& index, const v7::SearchKey& key) {
  int fd = memfd_create("index", MFD_CLOEXEC);
  if (fd < 0 || write(fd, index.data(), index.size()) != static_cast<ssize_t>(index.size())) __builtin_trap();
  std::vector<int32_t> offsets;
  v7::WalkStats stats;
  if (v7::WalkIndex(fd, key, &offsets, &stats) != v7::WalkStatus::kDone || stats.damagedBlocks != 0) __builtin_trap();
  close(fd);
  return offsets.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<nlc::TextEntry> nodes, points;
  std::vector<nlc::Problem> problems;
  // All three readers get the same text, whichever format it resembles; the problems they collect
  // are not checked, since malformed lines are expected.
  nlc::ReadNodelist(text, 2, &nodes, &problems);
  nlc::ReadPointList(text, &points, &problems);
  std::vector<nlc::TypeDef> types = nlc::ReadTypeTable(text, &problems);
  if (types.empty()) types = nlc::DefaultTypeTable();

  nlc::CompileCounts counts;
  std::vector<nlc::CompiledRecord> records = nlc::CompileEntries(nodes, points, types, &counts);
  // BuildDataFile fills the offsets that both key lists below pair with the records, so it has to
  // run first.
  std::vector<int32_t> offsets;
  std::string dat = nlc::BuildDataFile(records, &offsets);
  for (const nlc::CompiledRecord& r : records) {
    // The three texts are joined and packed three characters into two bytes, rounded up: lengths
    // 10, 5 and 5 give 22 / 3 * 2 = 14 bytes. The phone counts one byte per character.
    size_t packed = (r.systemName.size() + r.sysopName.size() + r.city.size() + 2) / 3 * 2;
    if (r.phone.size() + packed > v7::kMaxVariablePart) __builtin_trap();
  }
  if (FoundByEverythingKey(nlc::BuildIndex(nlc::AddressKeys(records, offsets)), v7::AddressKey({-1, -1, -1, -1})) !=
          records.size() ||
      FoundByEverythingKey(nlc::BuildIndex(nlc::SysopKeys(records, offsets)), v7::NameKey("")) != records.size())
    __builtin_trap();
  return 0;
}
