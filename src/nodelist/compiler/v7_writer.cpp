/*
 * Builds the data file and its two tree indexes in memory, then puts all three on disk together.
 * BuildDataFile lays the records end to end and notes their offsets; AddressKeys and SysopKeys
 * pair those offsets with sorted keys; BuildIndex packs the keys into leaves and adds index levels
 * until a single root is left. Offsets and records must match by position throughout.
 * WriteVersion7 runs these steps in order, writes temporary files and renames them under the
 * directory lock.
 */
#include "nodelist/v7_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <tuple>

#include "nodelist/directory_lock.h"
#include "nodelist/v7_format.h"

namespace nlc {
namespace {

// firstKey points into the keys given to BuildIndex, which must stay in place meanwhile. It is
// null only for the single leaf of an index without keys.
struct Child {
  int32_t block;
  const IndexKey* firstKey;  // the smallest key of its subtree
};

void PutBlock(std::string* file, int32_t number, const uint8_t* block) {
  size_t at = static_cast<size_t>(number) * v7::kBlockSize;
  if (file->size() < at + v7::kBlockSize) file->resize(at + v7::kBlockSize, '\0');
  std::memcpy(file->data() + at, block, v7::kBlockSize);
}

// Fills one block: references from byte 16, key texts packed at its end in
// key order.  `refSize` is 8 for a leaf, 12 for an index block.
void FillBlock(uint8_t* block, int32_t first, const std::vector<const IndexKey*>& keys,
               const std::vector<int32_t>& after, size_t refSize) {
  // The keys must fit the block, which BuildIndex sees to by adding up their sizes. Two 6-byte
  // keys put the start of the texts 12 bytes before the block's end; without keys it is the block
  // size itself.
  std::memset(block, 0, v7::kBlockSize);
  size_t textBytes = 0;
  for (const IndexKey* k : keys) textBytes += k->bytes.size();
  v7::BlockHeader h{first, 0, 0, static_cast<int16_t>(keys.size()),
                    static_cast<uint16_t>(v7::kBlockSize - textBytes)};
  std::memcpy(block, &h, sizeof h);
  size_t text = h.keyTextOffset;
  for (size_t i = 0; i < keys.size(); ++i) {
    v7::IndexReference r{static_cast<uint16_t>(text), static_cast<uint16_t>(keys[i]->bytes.size()),
                         keys[i]->dataOffset, refSize == sizeof r ? after[i] : 0};
    // For a leaf only the first 8 bytes of the reference are copied, which leaves out the child
    // block at its end.
    std::memcpy(block + sizeof h + i * refSize, &r, refSize);
    std::memcpy(block + text, keys[i]->bytes.data(), keys[i]->bytes.size());
    text += keys[i]->bytes.size();
  }
}

// Joins the blocks of one level to their neighbours, with 0 at both ends, as block 0 is the
// control block. For blocks 1, 2 and 3, block 2 gets the back link 1 and the forward link 3. The
// blocks must already be in the file, since their headers are changed in place.
void Link(std::string* file, const std::vector<int32_t>& level) {
  for (size_t i = 0; i < level.size(); ++i) {
    int32_t back = i > 0 ? level[i - 1] : 0;
    int32_t forward = i + 1 < level.size() ? level[i + 1] : 0;
    char* h = file->data() + static_cast<size_t>(level[i]) * v7::kBlockSize;
    std::memcpy(h + offsetof(v7::BlockHeader, backLink), &back, 4);
    std::memcpy(h + offsetof(v7::BlockHeader, forwardLink), &forward, 4);
  }
}

std::string TemporaryName(const std::string& name) { return name + ".tmp"; }

// Writes the bytes under the file's temporary name.
int WriteTemporary(const std::string& name, const std::string& bytes) {
  const std::string temporary = TemporaryName(name);
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  size_t done = 0;
  // write may take only part of the bytes, so `done` moves on by what it took. An interrupted call
  // is repeated, and a result of 0 ends as EIO so that the loop cannot spin.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before close and unlink, which may change errno.
      int rc = n < 0 ? errno : EIO;
      close(fd);
      unlink(temporary.c_str());
      return rc;
    }
    done += static_cast<size_t>(n);
  }
  // The bytes are forced to disk before WriteVersion7 renames the file, so that the final name
  // does not come to stand for data not yet written out. An error from close counts as well.
  int rc = fsync(fd) == 0 ? 0 : errno;
  if (close(fd) != 0 && rc == 0) rc = errno;
  if (rc != 0) unlink(temporary.c_str());
  return rc;
}

template <typename T>
void Append(std::string* out, const T& value) {
  out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

std::string BuildDataFile(const std::vector<CompiledRecord>& records, std::vector<int32_t>* offsets) {
  std::string file;
  offsets->clear();
  for (const CompiledRecord& r : records) {
    offsets->push_back(static_cast<int32_t>(file.size()));
    std::string packed;
    // The texts are packed as one run, so rounding happens once: 10, 11 and 9 characters make 30
    // and take 20 bytes, against 8 + 8 + 6 = 22 if packed apart. The three lengths in the header
    // tell where to split them.
    v7::PackText(r.systemName + r.sysopName + r.city, &packed);
    v7::DataHeader h{};
    h.zone = r.address.zone;
    h.net = r.address.net;
    h.node = r.address.node;
    h.hubNode = r.hubNode;
    h.callCost = r.callCost;
    h.nodeFlags = r.nodeFlags;
    h.modemType = r.modemType;
    h.phoneLength = static_cast<uint8_t>(r.phone.size());
    h.systemNameLength = static_cast<uint8_t>(r.systemName.size());
    h.sysopNameLength = static_cast<uint8_t>(r.sysopName.size());
    h.cityLength = static_cast<uint8_t>(r.city.size());
    h.packedLength = static_cast<uint8_t>(packed.size());
    h.baudCode = r.baudCode;
    Append(&file, h);
    file += r.phone;
    file += packed;
  }
  return file;
}

std::vector<IndexKey> AddressKeys(const std::vector<CompiledRecord>& records, const std::vector<int32_t>& offsets) {
  // Sorts record numbers instead of records, because each offset belongs to its record by
  // position.
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  auto key = [&](size_t i) {
    const FidoAddress& a = records[i].address;
    return std::make_tuple(a.zone, a.net, a.node, a.point);
  };
  // Compares the numbers, not the key bytes: on a little-endian machine net 256 is stored as 00 01
  // and would go before 255, stored as FF 00. A node comes before its points, as its point is 0.
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return key(x) < key(y); });
  std::vector<IndexKey> keys;
  for (size_t i : order) {
    const FidoAddress& a = records[i].address;
    // Nodes get the 6-byte key zone, net, node; points add the point.
    std::string bytes(reinterpret_cast<const char*>(&a), a.point != 0 ? 8 : 6);
    keys.push_back({std::move(bytes), offsets[i]});
  }
  return keys;
}

std::vector<IndexKey> SysopKeys(const std::vector<CompiledRecord>& records, const std::vector<int32_t>& offsets) {
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  auto folded = [&](size_t i) {
    std::string s = records[i].sysopKey;
    for (char& c : s) c = v7::FoldKeyChar(c);
    return s;
  };
  std::vector<std::string> foldedKeys(records.size());
  // Folded once per record, so that the sort does not fold again at each comparison.
  for (size_t i = 0; i < records.size(); ++i) foldedKeys[i] = folded(i);
  auto address = [&](size_t i) {
    const FidoAddress& a = records[i].address;
    return std::make_tuple(a.zone, a.net, a.node, a.point);
  };
  // Byte order of the folded texts, as the look-up compares (unsigned).
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    int c = std::memcmp(foldedKeys[x].data(), foldedKeys[y].data(),
                        std::min(foldedKeys[x].size(), foldedKeys[y].size()));
    if (c != 0) return c < 0;
    // When one key is the beginning of the other, the shorter goes first.
    if (foldedKeys[x].size() != foldedKeys[y].size()) return foldedKeys[x].size() < foldedKeys[y].size();
    return address(x) < address(y);
  });
  std::vector<IndexKey> keys;
  // The key is stored in its own spelling; folding serves only the order.
  for (size_t i : order) keys.push_back({records[i].sysopKey, offsets[i]});
  return keys;
}

std::string BuildIndex(const std::vector<IndexKey>& sortedKeys) {
  // Block 0 is kept for the control block, which is filled in at the end; the blocks of the tree
  // count from 1.
  std::string file(v7::kBlockSize, '\0');
  uint8_t block[v7::kBlockSize];
  int32_t next = 1;

  // Leaves, each filled while its references and texts fit.
  std::vector<Child> level;
  std::vector<int32_t> levelBlocks;
  size_t i = 0;
  // Runs once even without keys, so that an empty index still has one leaf to serve as first leaf,
  // last leaf and root.
  do {
    std::vector<const IndexKey*> keys;
    size_t used = sizeof(v7::BlockHeader);
    while (i < sortedKeys.size() && used + sizeof(v7::LeafReference) + sortedKeys[i].bytes.size() <= v7::kBlockSize &&
           keys.size() < v7::kMaxLeafReferences) {
      used += sizeof(v7::LeafReference) + sortedKeys[i].bytes.size();
      keys.push_back(&sortedKeys[i++]);
    }
    FillBlock(block, v7::kLeafMark, keys, {}, sizeof(v7::LeafReference));
    PutBlock(&file, next, block);
    level.push_back({next, keys.empty() ? nullptr : keys.front()});
    levelBlocks.push_back(next++);
  } while (i < sortedKeys.size());
  Link(&file, levelBlocks);
  const int32_t firstLeaf = levelBlocks.front();
  const int32_t lastLeaf = levelBlocks.back();
  uint16_t levels = 1;

  // Index levels until one block holds them all: the first child below the
  // first key, every further child after the key that is its first key.
  while (level.size() > 1) {
    std::vector<Child> upper;
    std::vector<int32_t> upperBlocks;
    size_t c = 0;
    while (c < level.size()) {
      // The first child goes into the header and needs no key here; its first key is passed up for
      // the level above. Leaves 1, 2 and 3 thus give block 4 with 1 as first child, then the first
      // keys of 2 and 3, each with its block. A child left over at the end may get a block without
      // keys.
      const Child first = level[c++];
      std::vector<const IndexKey*> keys;
      std::vector<int32_t> after;
      size_t used = sizeof(v7::BlockHeader);
      while (c < level.size() &&
             used + sizeof(v7::IndexReference) + level[c].firstKey->bytes.size() <= v7::kBlockSize) {
        used += sizeof(v7::IndexReference) + level[c].firstKey->bytes.size();
        keys.push_back(level[c].firstKey);
        after.push_back(level[c++].block);
      }
      FillBlock(block, first.block, keys, after, sizeof(v7::IndexReference));
      PutBlock(&file, next, block);
      upper.push_back({next, first.firstKey});
      upperBlocks.push_back(next++);
    }
    Link(&file, upperBlocks);
    level = std::move(upper);
    ++levels;
  }

  // `level` now holds only the root, and next - 1 is the number of the last block written.
  v7::ControlBlock control{static_cast<uint16_t>(v7::kBlockSize), level.front().block, next - 1, firstLeaf, lastLeaf,
                           0, levels, 0};
  // Computed once the other fields are set, since it is taken over the control block.
  control.parity = v7::ControlParity(control);
  std::memcpy(file.data(), &control, sizeof control);
  return file;
}

int WriteVersion7(const std::string& directory, const std::vector<CompiledRecord>& records, std::string* failedName) {
  std::vector<int32_t> offsets;
  const std::string data = BuildDataFile(records, &offsets);
  const std::string addressIndex = BuildIndex(AddressKeys(records, offsets));
  const std::string sysopIndex = BuildIndex(SysopKeys(records, offsets));
  const std::pair<std::string, const std::string*> files[] = {{directory + v7::kDataName, &data},
                                                              {directory + v7::kAddressIndexName, &addressIndex},
                                                              {directory + v7::kSysopIndexName, &sysopIndex}};
  auto fail = [&](const std::string& name, int rc) {
    // Removes all three temporary names, whichever of them exist by now; the result of unlink does
    // not matter here.
    for (const auto& file : files) unlink(TemporaryName(file.first).c_str());
    *failedName = name;
    return rc;
  };
  // The slow writing is done before the lock is taken, so the lock covers only the renames.
  for (const auto& [name, bytes] : files)
    if (int rc = WriteTemporary(name, *bytes)) return fail(name, rc);
  // All three change together: no look-up opens its files meanwhile.
  v7::DirectoryLock lock(directory, true);
  for (const auto& file : files)
    if (rename(TemporaryName(file.first).c_str(), file.first.c_str()) != 0) return fail(file.first, errno);
  return 0;
}

}  // namespace nlc
