// NodeRecord: one node found in the nodelist, and the look-up request.
#pragma once

#include <cstdint>

#include "config/fido_address.h"
#include "platform/pm_types.h"

inline constexpr uint16_t NODE_FLAG_CM = 0x0010;
inline constexpr uint16_t NODE_FLAG_POINT = 0x1000;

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

enum class KeyKind : uint8_t {
  Name,
  Address,
};

struct NodelistRequest {
  HWND replyWindow;  // told with UM_LOOKUP_DONE when done; 0 for a direct call
  KeyKind keyKind;
  union {
    char name[100];       // the typed text, terminated
    FidoAddress address;  // a component below 0 means "any"
  } key;
  NodeRecord* results;  // out: allocated by the look-up (new[]), released by the caller (delete[])
  uint16_t count;       // out
};
