// Blocks below 4 GiB: each block is a mapping of its own, placed by the
// kernel in the low 2 GiB where it can (MAP_32BIT, x86-64), otherwise at the
// first free place from kLowest on.  A small header in front of the block
// keeps the mapping's length, so FreeMemory needs only the block.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "capi/capi_client.h"

namespace capi {

namespace {

constexpr size_t kHeader = 16;
constexpr uintptr_t kLowest = 0x10000000;   // above where programs and their heaps start
constexpr uintptr_t kHighest = 0xF0000000;
constexpr uintptr_t kProbeStep = 0x100000;  // 1 MiB
constexpr size_t kLargest = size_t{1} << 30;

std::atomic<uintptr_t> nextProbe{kLowest};

bool Low(const void* p, size_t length) {
  return reinterpret_cast<uintptr_t>(p) + length <= uintptr_t{UINT32_MAX} + 1;
}

void* MapLow(size_t length) {
#ifdef MAP_32BIT
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p != MAP_FAILED) {
    if (Low(p, length)) return p;
    munmap(p, length);  // the flag is not honoured here (for example under valgrind)
  }
#endif
  size_t step = length > kProbeStep ? length : kProbeStep;
  for (uintptr_t tried = 0; tried < kHighest - kLowest; tried += step) {
    uintptr_t at = nextProbe.fetch_add(step);
    if (at < kLowest || at + length > kHighest) {
      nextProbe.store(kLowest + step);
      at = kLowest;
    }
    void* p = mmap(reinterpret_cast<void*>(at), length, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    if (p == reinterpret_cast<void*>(at)) return p;
    munmap(p, length);  // a kernel without MAP_FIXED_NOREPLACE took the address as a hint
  }
  return nullptr;
}

}  // namespace

void* AllocMemory(size_t bytes) {
  if (bytes > kLargest) return nullptr;
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t length = (bytes + kHeader + page - 1) / page * page;
  auto* mapping = static_cast<uint8_t*>(MapLow(length));
  if (mapping == nullptr) return nullptr;
  *reinterpret_cast<size_t*>(mapping) = length;
  return mapping + kHeader;
}

void FreeMemory(void* block) {
  if (block == nullptr) return;
  uint8_t* mapping = static_cast<uint8_t*>(block) - kHeader;
  munmap(mapping, *reinterpret_cast<size_t*>(mapping));
}

}  // namespace capi
