// Writing the Version 7 files from compiled records, for orba-nlc.
// Qt-free.  The records go into "NODEX.DAT" in the order given; the address
// index is sorted by address and the sysop index by name without regard to
// case, equal names by address.  Both trees hold every key in a leaf, and
// each index key is the first key of the subtree after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nodelist/nodelist_compiler.h"

namespace nlc {

struct IndexKey {
  std::string bytes;
  int32_t dataOffset;
};

// The data file; `offsets` gets each record's offset.
std::string BuildDataFile(const std::vector<CompiledRecord>& records, std::vector<int32_t>* offsets);
// An index over keys already in key order.
std::string BuildIndex(const std::vector<IndexKey>& sortedKeys);

// The two indexes' keys in key order.
std::vector<IndexKey> AddressKeys(const std::vector<CompiledRecord>& records, const std::vector<int32_t>& offsets);
std::vector<IndexKey> SysopKeys(const std::vector<CompiledRecord>& records, const std::vector<int32_t>& offsets);

// Writes the three files into `directory` (ending in '/'), each under a
// temporary name first; then renames all three over the old ones under the
// directory lock, so a look-up never reads a half-written file nor mixes
// two compiles.  Returns 0, or the errno value of the failure
// with the file's name in `failedName`.
[[nodiscard]] int WriteVersion7(const std::string& directory, const std::vector<CompiledRecord>& records,
                                std::string* failedName);

}  // namespace nlc
