/*
 * Measures how many bytes at the front of a buffer come before the first stop byte, returning n
 * when there is none and 0 for an empty buffer. Sending has a wider stop set than receiving. Each
 * set exists as a byte test for tails and as word or vector tests for whole blocks, and these must
 * agree, or the answer would depend on length and processor. The public functions pick the widest
 * scan the processor supports; the portable ones use 8-byte words.
 */
#include "protocols/zmodem_scan.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orba {
namespace {

// Word at a time: a byte of x is zero exactly where the lowest marked bit
// of ZeroBytes(x) is; marks above the first can be false, which does not
// matter to a scan that stops at the first.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;
inline uint64_t ZeroBytes(uint64_t x) { return (x - kOnes) & ~x & kHighs; }
inline uint64_t Bytes(uint8_t b) { return kOnes * b; }

// memcpy permits any alignment, which a cast pointer would not.
inline uint64_t Load64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// c & 0x7D == 0x11 is exactly XON and XOFF of either parity.
inline bool IsFlowControl(uint8_t c) { return (c & 0x7D) == 0x11; }
// 0x18 counts only as that exact value: 0x98 is no stop.
inline bool ReceiveStop(uint8_t c) { return c == 0x18 || IsFlowControl(c); }
inline bool SendStop(uint8_t c) { return c == 0x18 || IsFlowControl(c) || (c & 0x7F) == 0x10 || (c & 0x7F) == 0x0D; }

template <bool (*Stop)(uint8_t), uint64_t (*Marks)(uint64_t)>
size_t PortableRun(const uint8_t* data, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t marks = Marks(Load64(data + i));
    // A mark is the top bit of its byte: a first stop in byte 2 sets bit 23, and 23 / 8 gives 2.
    if (marks != 0) return i + static_cast<size_t>(__builtin_ctzll(marks)) / 8;  // little-endian: byte 0 lowest
  }
  while (i < n && !Stop(data[i])) ++i;
  return i;
}

uint64_t ReceiveMarks(uint64_t w) { return ReceivedStopMarks(w); }
// Joining the four tests keeps the lowest mark true, since a false mark only arises above a true
// one in the same test: 0x18 followed by 0x19 marks both.
uint64_t SendMarks(uint64_t w) {
  uint64_t low7 = w & Bytes(0x7F);
  return ZeroBytes(w ^ Bytes(0x18)) | ZeroBytes((w & Bytes(0x7D)) ^ Bytes(0x11)) | ZeroBytes(low7 ^ Bytes(0x10)) |
         ZeroBytes(low7 ^ Bytes(0x0D));
}

#if defined(__x86_64__)

// 16 bytes a step; SSE2 is part of every x86-64 processor.
template <bool (*Stop)(uint8_t), int (*Mask)(__m128i)>
size_t Sse2Run(const uint8_t* data, size_t n) {
  size_t i = 0;
  // Only whole blocks are loaded, so nothing beyond n is read; of 20 bytes, the last 4 go through
  // Stop singly.
  for (; i + 16 <= n; i += 16) {
    int mask = Mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
    // Bit k of the mask stands for byte k, so no division is needed here.
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
  while (i < n && !Stop(data[i])) ++i;
  return i;
}

int ReceiveMask16(__m128i x) {
  __m128i flow = _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(0x7D)), _mm_set1_epi8(0x11));
  return _mm_movemask_epi8(_mm_or_si128(flow, _mm_cmpeq_epi8(x, _mm_set1_epi8(0x18))));
}

int SendMask16(__m128i x) {
  __m128i low7 = _mm_and_si128(x, _mm_set1_epi8(0x7F));
  __m128i flow = _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(0x7D)), _mm_set1_epi8(0x11));
  __m128i dle = _mm_cmpeq_epi8(low7, _mm_set1_epi8(0x10));
  __m128i cr = _mm_cmpeq_epi8(low7, _mm_set1_epi8(0x0D));
  __m128i zdle = _mm_cmpeq_epi8(x, _mm_set1_epi8(0x18));
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(flow, dle), _mm_or_si128(cr, zdle)));
}

// 32 bytes a step where the processor has AVX2; the rest as with SSE2.
template <bool (*Stop)(uint8_t), int (*Mask16)(__m128i), bool Send>
__attribute__((target("avx2"))) size_t Avx2Run(const uint8_t* data, size_t n) {
  // Compiled for AVX2 whatever the build flags, so it may run only after HaveAvx2 has returned
  // true.
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    __m256i flow = _mm256_cmpeq_epi8(_mm256_and_si256(x, _mm256_set1_epi8(0x7D)), _mm256_set1_epi8(0x11));
    __m256i hits = _mm256_or_si256(flow, _mm256_cmpeq_epi8(x, _mm256_set1_epi8(0x18)));
    // Send must match Stop and Mask16, which handle the tail.
    if (Send) {
      __m256i low7 = _mm256_and_si256(x, _mm256_set1_epi8(0x7F));
      hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(low7, _mm256_set1_epi8(0x10)));
      hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(low7, _mm256_set1_epi8(0x0D)));
    }
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  // The tail's result counts from data + i, hence the added i. With 50 bytes, 32 go here, 16
  // through SSE2 and 2 singly.
  return i + Sse2Run<Stop, Mask16>(data + i, n - i);
}

using Scan = size_t (*)(const uint8_t*, size_t);

bool HaveAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

#endif

}  // namespace

size_t ReceivedPlainRunPortable(const uint8_t* data, size_t n) { return PortableRun<ReceiveStop, ReceiveMarks>(data, n); }
size_t SendPlainRunPortable(const uint8_t* data, size_t n) { return PortableRun<SendStop, SendMarks>(data, n); }

size_t ReceivedPlainRun(const uint8_t* data, size_t n) {
#if defined(__x86_64__)
  // Chosen once, on the first call; later calls only follow the pointer.
  static const Scan scan = HaveAvx2() ? Avx2Run<ReceiveStop, ReceiveMask16, false> : Sse2Run<ReceiveStop, ReceiveMask16>;
  return scan(data, n);
#else
  return ReceivedPlainRunPortable(data, n);
#endif
}

size_t SendPlainRun(const uint8_t* data, size_t n) {
#if defined(__x86_64__)
  static const Scan scan = HaveAvx2() ? Avx2Run<SendStop, SendMask16, true> : Sse2Run<SendStop, SendMask16>;
  return scan(data, n);
#else
  return SendPlainRunPortable(data, n);
#endif
}

}  // namespace orba
