// Walking a Version 7 index: every key that begins with the search key, in
// key order.  Qt-free; reads the index through a file descriptor with pread,
// one 512-byte block at a time, and only the blocks the walk enters.
//
// The walk survives any file: a block that cannot be read whole, whose key
// count or references leave the block, that is named by a block below it
// (a loop) or that lies deeper than any real tree is skipped and counted as
// damaged.  A block named twice is read once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fido/address.h"

namespace v7 {

enum class KeyOrder : uint8_t {
  kAddress,  // 16-bit numbers compared as addresses
  kName,     // texts compared without regard to case
};

struct SearchKey {
  KeyOrder order;
  uint16_t length;  // 0 matches every key
  uint8_t bytes[100];
};

// The leading components that are not below 0, two bytes each.
SearchKey AddressKey(FidoAddress address);
// The text (at most 99 characters).
SearchKey NameKey(const char* text);

// < 0 when the search key comes first, 0 when the index key begins with it.
int CompareWithKey(const SearchKey& search, const uint8_t* key, size_t keyLength);

enum class WalkStatus : uint8_t {
  kDone,
  kNoControlBlock,    // the control block cannot be read
  kUnusableBlockSize  // the control block names a block size other than 512
};

struct WalkStats {
  uint32_t blocksRead = 0;     // control block included
  uint32_t damagedBlocks = 0;  // blocks skipped, see above
};

// The most data offsets one walk collects: a look-up reports at most this
// many nodes.
inline constexpr size_t kMaxMatches = 65535;

// Appends the data offsets of every key matching `key` to `offsets`, in key
// order.  Keys of index blocks are collected too (not every compiler repeats
// them in a leaf); an offset met a second time is not added again.
WalkStatus WalkIndex(int fd, const SearchKey& key, std::vector<int32_t>* offsets, WalkStats* stats);

}  // namespace v7
