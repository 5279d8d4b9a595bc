#include "nodelist/v7_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <unordered_set>

#include "fido/address.h"
#include "nodelist/v7_format.h"

namespace v7 {
namespace {

// Real trees have three or four levels; anything far deeper is a loop.
constexpr int kMaxDepth = 32;

FidoAddress AddressFromBytes(const uint8_t* bytes, size_t length) {
  uint8_t full[8] = {};
  std::memcpy(full, bytes, length < 8 ? length : 8);
  FidoAddress a;
  std::memcpy(&a, full, sizeof a);
  return a;
}

class Walker {
 public:
  Walker(int fd, const SearchKey& key, std::vector<int32_t>* offsets, WalkStats* stats, int32_t blockCount)
      : fd_(fd), key_(key), offsets_(offsets), stats_(stats), entered_(blockCount, false), onPath_(blockCount, false) {}

  void Walk(int32_t block, int depth) {
    if (offsets_->size() >= kMaxMatches) return;
    uint8_t data[kBlockSize];
    if (!Enter(block, depth, data)) return;
    onPath_[block] = true;
    WalkEntered(data, depth);
    onPath_[block] = false;
  }

 private:
  void WalkEntered(const uint8_t* data, int depth) {
    BlockHeader h;
    std::memcpy(&h, data, sizeof h);
    const bool leaf = h.first == kLeafMark;
    const size_t refSize = leaf ? sizeof(LeafReference) : sizeof(IndexReference);
    int32_t below = h.first;  // the block below the current key
    for (int i = 0; i < h.keyCount; ++i) {
      IndexReference r{};
      std::memcpy(&r, data + sizeof h + i * refSize, refSize);
      int c = CompareWithKey(key_, data + r.keyOffset, r.keyLength);
      if (c < 0) {
        if (leaf) passed_ = true;
        if (passed_) return;
        Walk(below, depth + 1);
      } else if (c == 0) {
        if (!leaf) Walk(below, depth + 1);
        Collect(r.dataOffset);
      }
      if (!leaf) below = r.after;
    }
    // Everything after this block's last key is greater than a key already
    // passed, so once the flag is set that block holds no match.
    if (!leaf && !passed_) Walk(below, depth + 1);
  }

  // Reads a block the walk has not entered yet and checks that everything
  // its header and references name lies inside it.  A block named a second
  // time is not read again (some compilers give a lone child both as the
  // first child and after the key); one that names a block above it, or
  // lies deeper than any real tree, is damage.
  bool Enter(int32_t block, int depth, uint8_t* data) {
    if (block <= 0 || block >= static_cast<int32_t>(entered_.size()) || depth > kMaxDepth || onPath_[block]) {
      ++stats_->damagedBlocks;
      return false;
    }
    if (entered_[block]) return false;
    entered_[block] = true;
    ++stats_->blocksRead;
    if (pread(fd_, data, kBlockSize, static_cast<off_t>(block) * kBlockSize) != static_cast<ssize_t>(kBlockSize)) {
      ++stats_->damagedBlocks;
      return false;
    }
    BlockHeader h;
    std::memcpy(&h, data, sizeof h);
    const bool leaf = h.first == kLeafMark;
    const size_t refSize = leaf ? sizeof(LeafReference) : sizeof(IndexReference);
    const size_t maxRefs = leaf ? kMaxLeafReferences : kMaxIndexReferences;
    bool sound = h.keyCount >= 0 && static_cast<size_t>(h.keyCount) <= maxRefs;
    for (int i = 0; sound && i < h.keyCount; ++i) {
      LeafReference r;
      std::memcpy(&r, data + sizeof h + i * refSize, sizeof r);
      sound = static_cast<size_t>(r.keyOffset) + r.keyLength <= kBlockSize;
    }
    if (!sound) ++stats_->damagedBlocks;
    return sound;
  }

  void Collect(int32_t offset) {
    if (offsets_->size() < kMaxMatches && seen_.insert(offset).second) offsets_->push_back(offset);
  }

  int fd_;
  const SearchKey& key_;
  std::vector<int32_t>* offsets_;
  WalkStats* stats_;
  std::vector<bool> entered_;
  std::vector<bool> onPath_;  // the blocks from the root to the current one
  std::unordered_set<int32_t> seen_;
  bool passed_ = false;  // a leaf key greater than the search key was met
};

}  // namespace

SearchKey AddressKey(FidoAddress address) {
  SearchKey k{KeyOrder::kAddress, 0, {}};
  const int16_t parts[4] = {address.zone, address.net, address.node, address.point};
  for (int16_t p : parts) {
    if (p < 0) break;
    k.length += 2;
  }
  std::memcpy(k.bytes, &address, sizeof address);
  return k;
}

SearchKey NameKey(const char* text) {
  SearchKey k{KeyOrder::kName, 0, {}};
  while (k.length < sizeof k.bytes - 1 && text[k.length]) {
    k.bytes[k.length] = static_cast<uint8_t>(text[k.length]);
    ++k.length;
  }
  return k;
}

int CompareWithKey(const SearchKey& search, const uint8_t* key, size_t keyLength) {
  const size_t length = search.length;
  if (search.order == KeyOrder::kAddress) {
    // Only the first `length` bytes count: both sides are cut there.
    FidoAddress a = AddressFromBytes(search.bytes, length);
    FidoAddress b = AddressFromBytes(key, keyLength < length ? keyLength : length);
    return CompareAddress(a, b);
  }
  for (size_t i = 0; i < length; ++i) {
    auto a = static_cast<uint8_t>(FoldKeyChar(static_cast<char>(search.bytes[i])));
    auto b = static_cast<uint8_t>(i < keyLength ? FoldKeyChar(static_cast<char>(key[i])) : 0);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

WalkStatus WalkIndex(int fd, const SearchKey& key, std::vector<int32_t>* offsets, WalkStats* stats) {
  ControlBlock control;
  ++stats->blocksRead;
  if (pread(fd, &control, sizeof control, 0) != static_cast<ssize_t>(sizeof control))
    return WalkStatus::kNoControlBlock;
  if (control.blockSize != kBlockSize) return WalkStatus::kUnusableBlockSize;
  struct stat st;
  if (fstat(fd, &st) != 0) return WalkStatus::kNoControlBlock;
  const off_t blocks = st.st_size / static_cast<off_t>(kBlockSize);
  Walker walker(fd, key, offsets, stats, static_cast<int32_t>(blocks > INT32_MAX ? INT32_MAX : blocks));
  walker.Walk(control.root, 0);
  return WalkStatus::kDone;
}

}  // namespace v7
