// The two CRCs of the line protocols.
//   Crc16: CRC-16/XMODEM (poly 0x1021, init 0, no reflection); "123456789" -> 0x31C3.
//   Crc32: CRC-32 of IEEE 802.3 (reflected poly 0xEDB88320, init and final
//          xor 0xFFFFFFFF); "123456789" -> 0xCBF43926.
// The Update forms continue a running value (Crc16: the plain register;
// Crc32: the register before the final xor, start with 0xFFFFFFFF).
#pragma once

#include <cstddef>
#include <cstdint>

namespace orba {

uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t len);
uint16_t Crc16(const uint8_t* data, size_t len);
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t len);
uint32_t Crc32(const uint8_t* data, size_t len);
// The Crc32 of A followed by B, from Crc32(A), Crc32(B) and B's length:
// a whole file's check value from those of its parts, without reading
// them again.
uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB);

}  // namespace orba
