// The YooHoo Hello packet: 128 bytes, 16-bit values little-endian, texts
// zero-padded.  One layout for the packet we send and the one we receive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fido/address.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the Hello packet is little-endian");

#pragma pack(push, 1)
struct HelloPacket {
  uint16_t signal;        // 'o'
  uint16_t helloVersion;  // 1
  uint16_t product;       // FTSC product code
  uint16_t productMajor;
  uint16_t productMinor;
  char systemName[60];
  char sysopName[20];     // a 20-character name fills it without a terminator
  uint16_t zone;
  uint16_t net;
  uint16_t node;
  uint16_t point;
  char password[8];       // no terminator when 8 characters long
  uint8_t reserved1[8];
  uint16_t capabilities;
  uint8_t reserved2[12];
};
#pragma pack(pop)
static_assert(sizeof(HelloPacket) == 128);
static_assert(offsetof(HelloPacket, systemName) == 10);
static_assert(offsetof(HelloPacket, sysopName) == 70);
static_assert(offsetof(HelloPacket, zone) == 90);
static_assert(offsetof(HelloPacket, point) == 96);
static_assert(offsetof(HelloPacket, password) == 98);
static_assert(offsetof(HelloPacket, reserved1) == 106);
static_assert(offsetof(HelloPacket, capabilities) == 114);
static_assert(offsetof(HelloPacket, reserved2) == 116);

namespace orba {

// Control bytes of the WaZOO exchange.
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kHelloHeader = 0x1F;  // a Hello packet follows
inline constexpr uint8_t kHelloAgain = '?';    // send the packet again
inline constexpr uint8_t kYooHoo = 0xF1;

inline constexpr uint16_t kHelloSignal = 'o';
inline constexpr uint16_t kHelloZedZip = 0x0004;
inline constexpr uint16_t kHelloZedZap = 0x0008;

// Our own packet, every byte set afresh: names and main address from
// gConfig.mySystem, `password` cut to 8 characters.
void BuildHello(std::string_view password, HelloPacket* packet);
// CRC-16/XMODEM over the 128 bytes; sent high byte first.
uint16_t HelloCrc(const HelloPacket& packet);
// The remote's password field (up to its first zero, at most 8 characters)
// against the first 8 characters of ours, case ignored.
bool HelloPasswordMatches(const HelloPacket& remote, std::string_view password);

}  // namespace orba
