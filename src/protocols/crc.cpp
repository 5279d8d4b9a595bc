#include "protocols/crc.h"

#include <array>

namespace orba {
namespace {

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
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (int k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr auto kCrc16Table = MakeCrc16Table();
constexpr auto kCrc32Tables = MakeCrc32Tables();
constexpr const auto& kCrc32Table = kCrc32Tables[0];

}  // namespace

uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t len) {
  for (size_t i = 0; i < len; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

uint16_t Crc16(const uint8_t* data, size_t len) { return Crc16Update(0, data, len); }

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t len) {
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

uint32_t Crc32(const uint8_t* data, size_t len) { return Crc32Update(0xFFFFFFFFu, data, len) ^ 0xFFFFFFFFu; }

namespace {

// Polynomials modulo the CRC's, in its reflected bit order (bit 31 is x^0).
uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;  // b times x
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

// x^(8 * bytes) modulo the polynomial: what appending that many zero bytes
// does to a CRC register.
uint32_t ShiftForBytes(uint64_t bytes) {
  static const PowersOfX powers;
  uint32_t shift = 1u << 31;  // x^0
  for (int k = 3; bytes != 0 && k < kPowers; bytes >>= 1, ++k)
    if (bytes & 1) shift = MultiplyModP(powers.p[k], shift);
  return shift;
}

}  // namespace

uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
  // The initial and final inversions cancel out, so A's value only needs to
  // be moved past B's bytes.
  return MultiplyModP(ShiftForBytes(lengthB), crcA) ^ crcB;
}

}  // namespace orba
