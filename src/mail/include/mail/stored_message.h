// The stored message (*.MSG): a 190-byte header followed by the message
// text, and the kludge lines inside the text.  Qt-free; works on the bytes
// of a message file.
//
// The text ends at its first zero byte: what a tosser or editor left behind
// it (stale bytes, a DOS end-of-file Ctrl-Z) is not part of the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fido/address.h"

#pragma pack(push, 1)
struct StoredHeader {
  char fromUserName[36];  // texts are zero-terminated; bytes behind the zero are stale
  char toUserName[36];
  char subject[72];       // file attaches and requests: the file names
  char dateTime[20];
  uint16_t timesRead;
  uint16_t destNode;
  uint16_t origNode;
  uint16_t cost;
  uint16_t origNet;
  uint16_t destNet;
  uint8_t unused[8];
  uint16_t replyTo;
  uint16_t attribute;
  uint16_t nextReply;
};
#pragma pack(pop)
inline constexpr size_t kStoredHeaderSize = 190;
static_assert(sizeof(StoredHeader) == kStoredHeaderSize);
static_assert(offsetof(StoredHeader, toUserName) == 36);
static_assert(offsetof(StoredHeader, subject) == 72);
static_assert(offsetof(StoredHeader, dateTime) == 144);
static_assert(offsetof(StoredHeader, destNode) == 166);
static_assert(offsetof(StoredHeader, origNode) == 168);
static_assert(offsetof(StoredHeader, cost) == 170);
static_assert(offsetof(StoredHeader, origNet) == 172);
static_assert(offsetof(StoredHeader, destNet) == 174);
static_assert(offsetof(StoredHeader, replyTo) == 184);
static_assert(offsetof(StoredHeader, attribute) == 186);
inline constexpr size_t kStoredAttributeOffset = offsetof(StoredHeader, attribute);

// Attribute bits.
inline constexpr uint16_t MSG_PRIVATE = 0x0001;
inline constexpr uint16_t MSG_CRASH = 0x0002;
inline constexpr uint16_t MSG_RECEIVED = 0x0004;
inline constexpr uint16_t MSG_SENT = 0x0008;
inline constexpr uint16_t MSG_FILE_ATTACHED = 0x0010;
inline constexpr uint16_t MSG_IN_TRANSIT = 0x0020;
inline constexpr uint16_t MSG_ORPHAN = 0x0040;
inline constexpr uint16_t MSG_KILL_SENT = 0x0080;
inline constexpr uint16_t MSG_LOCAL = 0x0100;
inline constexpr uint16_t MSG_HOLD_FOR_PICKUP = 0x0200;
inline constexpr uint16_t MSG_FILE_REQUEST = 0x0800;
inline constexpr uint16_t MSG_RETURN_RECEIPT_REQUEST = 0x1000;
inline constexpr uint16_t MSG_IS_RETURN_RECEIPT = 0x2000;
inline constexpr uint16_t MSG_AUDIT_REQUEST = 0x4000;
inline constexpr uint16_t MSG_FILE_UPDATE_REQUEST = 0x8000;

// A kludge line is looked at up to this many bytes (its SOH included).
inline constexpr size_t kKludgeLineLimit = 98;

struct StoredMessage {
  StoredHeader header;
  std::string_view text;  // into the bytes given to ParseStoredMessage
};

// Splits a message file's bytes into header and text.  False when the bytes
// are too few for a header.  `bytes` must outlive `message->text`.
[[nodiscard]] bool ParseStoredMessage(std::string_view bytes, StoredMessage* message);

// Looks for the first line of `text` that begins with SOH and `name`; its
// value is the rest of the line after the name (the blank that usually
// follows the name included).  Lines end at CR; line feeds at the start of
// a line are skipped.  Only the first kKludgeLineLimit bytes of a line are
// looked at.  Returns 1 when found (value in `value`), else 0 (`value`
// empty).
int FindKludge(std::string_view text, std::string_view name, std::string* value);

// The message's destination and origin: zones from the INTL kludge (else
// `ownZone`), nets and nodes from the header, points from TOPT and FMPT
// (else 0).  An INTL, FMPT or TOPT value that does not read as numbers is
// taken as absent.
void MessageAddresses(const StoredMessage& message, int16_t ownZone, FidoAddress* destination, FidoAddress* origin);

