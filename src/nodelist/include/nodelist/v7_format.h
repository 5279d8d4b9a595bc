// The Version 7 nodelist files: layouts and constants shared by the look-up
// (reader) and orba-nlc (writer).  Qt-free.
//
//   NODEX.NDX  address index, a B-tree of 512-byte blocks; keys are the
//              address as 16-bit little-endian numbers (6 or 8 bytes)
//   SYSOP.NDX  sysop-name index, the same tree; keys are "Surname, Given"
//   NODEX.DAT  data records, each a 22-byte fixed part, the phone, the
//              password and the names packed three characters to a word
//
// Block 0 of an index is the control block; block n lies at n x block size.
// A block starts with a 16-byte header; its references follow from byte 16
// (8 bytes each in a leaf, 12 in an index block) and the key texts sit at the
// block's end.  All numbers are little-endian; the host is asserted to be.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

static_assert(std::endian::native == std::endian::little, "the Version 7 layouts are little-endian");

namespace v7 {

inline constexpr char kAddressIndexName[] = "NODEX.NDX";
inline constexpr char kSysopIndexName[] = "SYSOP.NDX";
inline constexpr char kDataName[] = "NODEX.DAT";

inline constexpr size_t kBlockSize = 512;
inline constexpr int32_t kLeafMark = -1;  // BlockHeader::first of a leaf

#pragma pack(push, 1)
struct ControlBlock {
  uint16_t blockSize;
  int32_t root;
  int32_t lastBlock;
  int32_t firstLeaf;
  int32_t lastLeaf;
  int32_t freeList;
  uint16_t levels;  // index levels, the leaves counted
  uint16_t parity;  // XOR of the twelve 16-bit words before it
};
static_assert(sizeof(ControlBlock) == 26);
static_assert(offsetof(ControlBlock, levels) == 22);

struct BlockHeader {
  int32_t first;  // kLeafMark for a leaf; else the block below the first key
  int32_t backLink;
  int32_t forwardLink;
  int16_t keyCount;
  uint16_t keyTextOffset;  // offset of the first key text
};
static_assert(sizeof(BlockHeader) == 16);

struct LeafReference {
  uint16_t keyOffset;
  uint16_t keyLength;
  int32_t dataOffset;
};
static_assert(sizeof(LeafReference) == 8);

struct IndexReference {
  uint16_t keyOffset;
  uint16_t keyLength;
  int32_t dataOffset;
  int32_t after;  // the block holding the keys after this key
};
static_assert(sizeof(IndexReference) == 12);

struct DataHeader {
  int16_t zone;
  int16_t net;
  int16_t node;
  int16_t hubNode;  // the point number when nodeFlags has kFlagPoint
  uint16_t callCost;
  uint16_t msgFee;
  uint16_t nodeFlags;
  uint8_t modemType;
  uint8_t phoneLength;
  uint8_t passwordLength;
  uint8_t systemNameLength;
  uint8_t sysopNameLength;
  uint8_t cityLength;
  uint8_t packedLength;
  uint8_t baudCode;  // baud rate / 300
};
static_assert(sizeof(DataHeader) == 22);
#pragma pack(pop)

inline constexpr size_t kMaxLeafReferences = (kBlockSize - sizeof(BlockHeader)) / sizeof(LeafReference);
inline constexpr size_t kMaxIndexReferences = (kBlockSize - sizeof(BlockHeader)) / sizeof(IndexReference);

// The look-up reads this many bytes of a record, so phone, password and
// packed text together must stay within kMaxVariablePart.
inline constexpr size_t kRecordReadSize = 182;
inline constexpr size_t kMaxVariablePart = kRecordReadSize - sizeof(DataHeader);

inline constexpr uint16_t kFlagHub = 0x0001;
inline constexpr uint16_t kFlagHost = 0x0002;
inline constexpr uint16_t kFlagRegion = 0x0004;
inline constexpr uint16_t kFlagZone = 0x0008;
inline constexpr uint16_t kFlagCm = 0x0010;
inline constexpr uint16_t kFlagPoint = 0x1000;

// The call cost of a node that cannot be dialled (no published phone).
inline constexpr uint16_t kCostUndialable = 0xFFFF;

// The parity word of a control block.
uint16_t ControlParity(const ControlBlock& c);

// Base-40 text: value 0 is a blank, 1..38 the characters below; 39 has none.
inline constexpr char kBase40[] = " EANROSTILCHBDMUGPKYWFVJXZQ-'0123456789";
static_assert(sizeof(kBase40) == 40);

// Unpacks `length` packed bytes; for an odd length the last word's high byte
// is `nextByte` (the byte that follows the packed text).  Every word gives
// three characters; value 39 gives a blank.
std::string UnpackText(const uint8_t* packed, size_t length, uint8_t nextByte);
// The character a text character is packed as: letters in upper case,
// '`' as an apostrophe, everything outside the table a blank.
char Base40Character(char c);
// Packs text (already in base-40 characters) padded with blanks to a
// multiple of three; appends 2 bytes per three characters.
void PackText(std::string_view text, std::string* out);

// Sysop keys are compared without regard to case, folded to lower case as
// the compilers in use sort them (the six characters between 'Z' and 'a'
// sort before the letters).
inline char FoldKeyChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace v7
