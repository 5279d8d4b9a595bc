// Feeds arbitrary bytes to the receive engine in every mode and checks that
// it neither stores beyond its buffers nor leaves the ring inconsistent.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "protocols/zmodem_frame.h"
#include "support/fake_clock.h"
#include "support/scripted_line.h"

using namespace orba;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const ReceiveMode modes[] = {ReceiveMode::kPeek, ReceiveMode::kFirstHeader, ReceiveMode::kHeader,
                               ReceiveMode::kSubpacket16, ReceiveMode::kSubpacket32};
  uint8_t selector = data[0];
  test::FakeClock clock;
  test::ScriptedLine line(clock);
  // The bytes arrive in two parts, the second a little later.
  size_t half = 1 + (size - 1) / 2;
  line.At(0, test::Bytes(data + 1, data + half));
  line.At(1500, test::Bytes(data + half, data + size));
  std::vector<uint8_t> ringBuffer(kInputRingSize);
  InputRing ring{ringBuffer.data(), 0, 0};
  std::vector<uint8_t> subBuffer(kMaxSubpacket + 1);
  Subpacket sub{subBuffer.data(), 0, 0};
  ZmodemHeader header{};
  for (int call = 0; call < 64; ++call) {
    ReceiveMode mode = modes[(selector + call) % std::size(modes)];
    ReceiveOutcome got = ReceiveFrame(line, clock, &header, &sub, mode, ring, 3000);
    if (ring.readIndex > ring.fillCount || ring.fillCount > kInputRingSize) std::abort();
    if (sub.length > kMaxSubpacket) std::abort();
    if (got == ReceiveOutcome::kTimedOut && mode != ReceiveMode::kPeek) break;
  }
  return 0;
}
