#include "protocols/crc.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orba {
namespace {

constexpr uint32_t kPoly32 = 0xEDB88320u;  // reflected: bit 31 is x^0

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t[i] = c;
  }
  return t;
}

// Eight tables, so that the CRC-32 takes eight bytes per step ("slicing by
// eight"): table k holds the effect of a byte followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrc32Tables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly32 : c >> 1;
    t[0][i] = c;
  }
  for (int k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr auto kCrc16Table = MakeCrc16Table();
constexpr auto kCrc32Tables = MakeCrc32Tables();
constexpr const auto& kCrc32Table = kCrc32Tables[0];

uint32_t Crc32ByTables(uint32_t crc, const uint8_t* data, size_t len) {
  const auto& t = kCrc32Tables;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint32_t lo = crc ^ (data[i] | data[i + 1] << 8 | data[i + 2] << 16 | static_cast<uint32_t>(data[i + 3]) << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][data[i + 4]] ^ t[2][data[i + 5]] ^ t[1][data[i + 6]] ^ t[0][data[i + 7]];
  }
  for (; i < len; ++i) crc = (crc >> 8) ^ kCrc32Table[(crc ^ data[i]) & 0xFF];
  return crc;
}

// Polynomials modulo the CRC's, in its reflected bit order (bit 31 is x^0).
uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPoly32 : b >> 1;  // b times x
  }
  return product;
}

// x^(2^k) modulo the polynomial, k = 0..63.
constexpr int kPowers = 64;
struct PowersOfX {
  uint32_t p[kPowers];
  PowersOfX() {
    p[0] = 1u << 30;  // x^1
    for (int k = 1; k < kPowers; ++k) p[k] = MultiplyModP(p[k - 1], p[k - 1]);
  }
};

// x^n modulo the polynomial.
uint32_t PowerOfX(uint64_t n) {
  static const PowersOfX powers;
  uint32_t result = 1u << 31;  // x^0
  for (int k = 0; n != 0 && k < kPowers; n >>= 1, ++k)
    if (n & 1) result = MultiplyModP(powers.p[k], result);
  return result;
}

#if defined(__x86_64__)

// The CRC by carry-less multiplication, 64 bytes a step.  Sixteen bytes of
// message are held in a 128-bit value whose polynomial (byte 0, bit 0 the
// highest power) is the same modulo the CRC's polynomial as the message so
// far; moving it on by D bits is multiplying its two 64-bit halves by
// x^(D+64) and x^D modulo the polynomial, which carry-less products of the
// halves with those remainders do.  (Such a product of two reflected 64-bit
// values comes out one power of x too high, so the constants are taken one
// power lower.)  The 16 bytes left at the end, and any tail, go through
// the tables, which gives the same register as the whole message would.
struct FoldConstants {
  __m128i by64;  // moves a value on by 512 bits
  __m128i by16;  // by 128 bits
};

__m128i FoldConstant(uint64_t bits) {
  auto lane = [](uint64_t n) {
    const uint64_t value = uint64_t{PowerOfX(n)} << 32;
    return static_cast<long long>(value);
  };
  return _mm_set_epi64x(lane(bits - 1), lane(bits + 63));
}

const FoldConstants& Folds() {
  static const FoldConstants constants{FoldConstant(512), FoldConstant(128)};
  return constants;
}

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i value, __m128i by, __m128i next) {
  __m128i first = _mm_clmulepi64_si128(value, by, 0x00);   // bytes 0-7, the higher powers
  __m128i second = _mm_clmulepi64_si128(value, by, 0x11);  // bytes 8-15
  return _mm_xor_si128(_mm_xor_si128(first, second), next);
}

__attribute__((target("pclmul,sse2"))) uint32_t Crc32ByProducts(uint32_t crc, const uint8_t* data, size_t len) {
  if (len < 64) return Crc32ByTables(crc, data, len);
  const FoldConstants& k = Folds();
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  // The register enters as the first four bytes of the message.
  __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(data + 16), x2 = load(data + 32), x3 = load(data + 48);
  data += 64;
  len -= 64;
  for (; len >= 64; data += 64, len -= 64) {
    x0 = Fold(x0, k.by64, load(data));
    x1 = Fold(x1, k.by64, load(data + 16));
    x2 = Fold(x2, k.by64, load(data + 32));
    x3 = Fold(x3, k.by64, load(data + 48));
  }
  __m128i x = Fold(Fold(Fold(x0, k.by16, x1), k.by16, x2), k.by16, x3);
  for (; len >= 16; data += 16, len -= 16) x = Fold(x, k.by16, load(data));
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
  return Crc32ByTables(Crc32ByTables(0, rest, sizeof rest), data, len);
}

using Crc32Step = uint32_t (*)(uint32_t, const uint8_t*, size_t);

Crc32Step ChooseCrc32() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") ? Crc32ByProducts : Crc32ByTables;
}

#endif

}  // namespace

uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t len) {
  for (size_t i = 0; i < len; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

uint16_t Crc16(const uint8_t* data, size_t len) { return Crc16Update(0, data, len); }

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t len) {
#if defined(__x86_64__)
  static const Crc32Step step = ChooseCrc32();
  return step(crc, data, len);
#else
  return Crc32ByTables(crc, data, len);
#endif
}

uint32_t Crc32UpdatePortable(uint32_t crc, const uint8_t* data, size_t len) { return Crc32ByTables(crc, data, len); }

uint32_t Crc32(const uint8_t* data, size_t len) { return Crc32Update(0xFFFFFFFFu, data, len) ^ 0xFFFFFFFFu; }

uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
  // The initial and final inversions cancel out, so A's value only needs to
  // be moved past B's bytes.  Subpackets mostly have one length: its factor
  // is kept.
  thread_local uint64_t lastLength = 0;
  thread_local uint32_t lastShift = 1u << 31;
  if (lengthB != lastLength) {
    lastLength = lengthB;
    lastShift = PowerOfX(8 * lengthB);
  }
  return MultiplyModP(lastShift, crcA) ^ crcB;
}

}  // namespace orba
