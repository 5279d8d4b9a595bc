// The signal handler takes whatever the ISDN module hands it: any length,
// any command, data blocks anywhere and of any length.  Each input is a
// series of messages (a length byte, then that many bytes), delivered one
// by one to a fresh registration, with or without a B3 connection up.  No
// message may crash or hold up the handler, and received data may only come
// from the registration buffer's block area, never more than the message
// claims.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capi/capi_format.h"
#include "ports/byte_pipe.h"
#include "ports/capi.h"

namespace {

constexpr uint16_t kBlocks = 2, kBlockLen = 256;
constexpr size_t kArea = size_t{kBlocks} * kBlockLen;

// The message the module hands out next, in a buffer as large as any
// length a header can claim.
std::vector<uint8_t> current(0x10000 + 256);
void* area = nullptr;

uint16_t Register(void* buffer, uint16_t, uint16_t, uint16_t, uint16_t) {
  area = buffer;
  return 1;
}
uint16_t Release(uint16_t) { return 0; }
uint16_t SetSignal(uint16_t, CapiSignalHandler) { return 0; }
uint16_t Put(uint16_t, const void*) { return 0; }
uint16_t Get(uint16_t, void** message) {
  *message = current.data();
  return 0;
}
uint16_t Text(char* buffer) {
  buffer[0] = '\0';
  return 0;
}

bool Install() {
  SetCapiModuleLoader([](capi::Module* m, std::string*) {
    *m = {nullptr, Register, Release, SetSignal, Put, Get, Text, Text};
    return true;
  });
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = Install();
  (void)installed;
  if (size == 0) return 0;
  uint16_t appl = CapiOpen(4, 1, kBlocks, kBlockLen);
  if (appl == 0) abort();
  if (data[0] & 1) {  // a B3 connection is up
    gCapi.plci = 0x0101;
    gCapi.ncci = 0x0201;
    gCapi.blockLen = kBlockLen;
    gCapi.OpenPipes(3 * kBlockLen);
    gCapi.b3Connected = 1;
  }
  size_t at = 1;
  while (at < size) {
    size_t length = std::min<size_t>(data[at] + 1u, size - at - 1);
    const uint8_t* message = data + at + 1;
    at += 1 + length;
    std::fill(current.begin(), current.end(), 0);
    std::memcpy(current.data(), message, length);
    if (length >= 16 && current[4] == capi::kDataB3 && current[5] == capi::kInd) {
      // Point the block at, into or just past the block area.
      uint32_t offset;
      std::memcpy(&offset, &current[12], 4);
      uint32_t block = capi::ToFarAddress(area) - 32 + offset % (kArea + 64);
      std::memcpy(&current[12], &block, 4);
    }
    uint16_t before = gCapi.rxCount;
    CapiSignal(appl);
    uint16_t received = static_cast<uint16_t>(gCapi.rxCount - before);
    uint16_t claimed = static_cast<uint16_t>(current[10] | current[11] << 8);
    if (received != 0 && (received > claimed || received > kBlockLen)) abort();
    if (auto pipe = gCapi.InboundPipe()) {
      uint8_t drained[3 * kBlockLen];
      gCapi.rxCount -= static_cast<uint16_t>(pipe->Read(drained, sizeof drained));
    }
  }
  CapiRelease(appl);
  gCapi.ClosePipes();
  gCapi.rxCount = 0;
  gCapi.b3Connected = 0;
  return 0;
}
