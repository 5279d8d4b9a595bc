// NodeRecord: one node as the nodelist gives it.
#pragma once

#include <cstdint>

#include "fido/address.h"

inline constexpr uint16_t NODE_FLAG_CM = 0x0010;
inline constexpr uint16_t NODE_FLAG_POINT = 0x1000;
// The modem type of the nodes our nodelist compiler sets up to be called
// over TCP (phone "host:port"), which a profile of the virtual modem serves.
inline constexpr uint8_t kTcpNodeModemType = 100;

#pragma pack(push, 1)
struct NodeRecord {
  FidoAddress address;  // point = the record's hub-node word for a point, else 0
  uint16_t callCost;
  uint16_t msgFee;
  uint16_t nodeFlags;  // NODE_FLAG_CM, NODE_FLAG_POINT
  uint8_t modemType;
  char password[9];
  char phone[39];
  char systemName[39];
  char sysopName[39];
  char city[39];
  uint8_t baudCode;      // baud rate / 300
  uint8_t recordLength;  // 22 + phone + password + packed text lengths, modulo 256
};
#pragma pack(pop)
static_assert(sizeof(NodeRecord) == 182);
