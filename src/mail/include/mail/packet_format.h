// The mail packet (*.PKT): a 58-byte type 2 header with the type 2+ fields,
// packed messages one after the other, and a closing 16-bit zero.  The
// writer side: the header, a packed message from a stored one, and the
// packet's file name.  Qt-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "fido/address.h"
#include "mail/stored_message.h"

#pragma pack(push, 1)
struct PacketHeader {
  uint16_t origNode;
  uint16_t destNode;
  uint16_t year;   // four digits
  uint16_t month;  // 0 to 11
  uint16_t day;    // 1 to 31
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t baud;
  uint16_t packetType;  // 2
  uint16_t origNet;
  uint16_t destNet;
  uint8_t productCodeLow;
  uint8_t revisionMajor;
  char password[8];  // zero-filled; eight characters have no terminator
  uint16_t qOrigZone;
  uint16_t qDestZone;
  uint16_t auxNet;
  uint16_t capabilityCopy;  // the capability word with its bytes swapped
  uint8_t productCodeHigh;
  uint8_t revisionMinor;
  uint16_t capabilityWord;
  uint16_t origZone;
  uint16_t destZone;
  uint16_t origPoint;
  uint16_t destPoint;
  char productData[4];
};
#pragma pack(pop)
inline constexpr size_t kPacketHeaderSize = 58;
static_assert(sizeof(PacketHeader) == kPacketHeaderSize);
static_assert(offsetof(PacketHeader, packetType) == 18);
static_assert(offsetof(PacketHeader, productCodeLow) == 24);
static_assert(offsetof(PacketHeader, password) == 26);
static_assert(offsetof(PacketHeader, qOrigZone) == 34);
static_assert(offsetof(PacketHeader, auxNet) == 38);
static_assert(offsetof(PacketHeader, capabilityCopy) == 40);
static_assert(offsetof(PacketHeader, productCodeHigh) == 42);
static_assert(offsetof(PacketHeader, capabilityWord) == 44);
static_assert(offsetof(PacketHeader, origZone) == 46);
static_assert(offsetof(PacketHeader, origPoint) == 50);
static_assert(offsetof(PacketHeader, productData) == 54);

inline constexpr uint16_t kPacketType = 2;
inline constexpr uint16_t kCapabilityType2Plus = 0x0001;
inline constexpr uint16_t kPackedMessageType = 2;
// Attribute bits that do not travel: Received, Sent, InTransit, Orphan,
// KillSent, Local, HoldForPickup, FileRequest and FileUpdateRequest.
inline constexpr uint16_t kPackedAttributeClear = 0x8BEC;
// The 16-bit zero that ends a packet.
inline constexpr std::string_view kPacketEnd{"\0\0", 2};

struct PacketAddressing {
  FidoAddress origin;       // the own main address
  FidoAddress destination;  // the next hop
  uint16_t baud;
  std::string_view password;  // the next hop's session password; up to 8 characters count
};

// The header for a packet made at `time` (local time).
PacketHeader MakePacketHeader(const PacketAddressing& addressing, const std::tm& time);

// Appends the message in packed form: the fixed fields from the stored
// header (attribute without kPackedAttributeClear), the date text, the to,
// from and subject names each up to its zero and with one zero, the text and
// its closing zero.
void AppendPackedMessage(const StoredMessage& message, std::string* out);

// "<folder><day><hours*minutes*seconds in hex><hundredths>.PKT", an 8.3
// name: the product keeps its low 16 bits.  A `productStep` above 0 is added
// to the product (for a name that is taken).
std::string PacketName(std::string_view folder, const std::tm& time, int hundredths, unsigned productStep = 0);
