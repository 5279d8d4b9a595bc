// Fuzzes the index walk and the record reader with arbitrary index and data
// files.  Input: a flags byte, a key, a 16-bit index length, the index bytes
// and then the data bytes.  Unless the flags ask for the bytes as they are,
// a sound control block (block size 512, root 1) is put in front of the
// index, so the fuzzer works on the blocks themselves.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "nodelist/v7_format.h"
#include "nodelist/v7_index.h"
#include "nodelist/v7_record.h"

namespace {

int MemoryFile(const uint8_t* data, size_t size) {
  int fd = memfd_create("nodelist", MFD_CLOEXEC);
  if (fd >= 0 && size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  const bool byName = flags & 1, keepPoints = flags & 2, rawControl = flags & 4;
  size_t pos = 1;

  v7::SearchKey key;
  if (byName) {
    size_t wanted = data[pos++] % 8;
    size_t n = std::min(wanted, size - pos);
    char text[8] = {};
    std::memcpy(text, data + pos, n);
    pos += n;
    key = v7::NameKey(text);
  } else {
    FidoAddress a{};
    size_t n = std::min(sizeof a, size - pos);
    std::memcpy(&a, data + pos, n);
    pos += n;
    key = v7::AddressKey(a);
  }
  if (size - pos < 2) return 0;
  size_t indexLength = std::min<size_t>(data[pos] | (data[pos + 1] << 8), size - pos - 2);
  pos += 2;

  std::vector<uint8_t> index;
  if (!rawControl) {
    index.resize(v7::kBlockSize);
    v7::ControlBlock control{static_cast<uint16_t>(v7::kBlockSize), 1, 0, 1, 1, 0, 1, 0};
    std::memcpy(index.data(), &control, sizeof control);
  }
  index.insert(index.end(), data + pos, data + pos + indexLength);
  pos += indexLength;

  int indexFd = MemoryFile(index.data(), index.size());
  int dataFd = MemoryFile(data + pos, size - pos);
  if (indexFd >= 0 && dataFd >= 0) {
    std::vector<int32_t> offsets;
    v7::WalkStats walkStats;
    v7::WalkIndex(indexFd, key, &offsets, &walkStats);
    std::vector<NodeRecord> records;
    v7::RecordStats recordStats;
    v7::ReadRecords(dataFd, offsets, keepPoints, &records, &recordStats);
  }
  if (indexFd >= 0) close(indexFd);
  if (dataFd >= 0) close(dataFd);

  NodeRecord r;
  (void)v7::DecodeRecord(data, size, &r);  // any answer will do: only a crash or a hang is a fault
  return 0;
}
