// The messages between an application and the ISDN module: their header,
// command codes, the layout of every message either side builds, the info
// and reason values this module reports, and how a message field points at
// a data block.  One header for both sides and their tests, so the layouts
// cannot drift apart; every layout is asserted against its byte offsets.
//
// All numbers are little-endian.  A message is its 8-byte header followed by
// its parameters; `length` counts the whole message.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the message layouts are little-endian");

namespace capi {

// Command (byte 4).
inline constexpr uint8_t kResetB3 = 0x01;
inline constexpr uint8_t kConnect = 0x02;
inline constexpr uint8_t kConnectActive = 0x03;
inline constexpr uint8_t kDisconnect = 0x04;
inline constexpr uint8_t kListen = 0x05;
inline constexpr uint8_t kInfo = 0x07;
inline constexpr uint8_t kData = 0x08;
inline constexpr uint8_t kSelectB2Protocol = 0x40;
inline constexpr uint8_t kSelectB3Protocol = 0x80;
inline constexpr uint8_t kConnectB3 = 0x82;
inline constexpr uint8_t kConnectB3Active = 0x83;
inline constexpr uint8_t kDisconnectB3 = 0x84;
inline constexpr uint8_t kDataB3 = 0x86;

// Subcommand (byte 5).
inline constexpr uint8_t kReq = 0x00;
inline constexpr uint8_t kConf = 0x01;
inline constexpr uint8_t kInd = 0x02;
inline constexpr uint8_t kResp = 0x03;

// Info values of confirmations (0 = done).  Values 0x2xxx refuse a request
// for its parameters or the call's state, 0x3xxx concern the B channel.
inline constexpr uint16_t kInfoOk = 0x0000;
inline constexpr uint16_t kInfoWrongState = 0x2001;       // not allowed in the call's state
inline constexpr uint16_t kInfoIllegalController = 0x2002;
inline constexpr uint16_t kInfoIllegalPlci = 0x2003;
inline constexpr uint16_t kInfoIllegalNcci = 0x2004;
inline constexpr uint16_t kInfoNoConnectionFree = 0x2005; // all "Max. B2-Connections" in use
inline constexpr uint16_t kInfoIllegalParameter = 0x2007; // no number, a block beyond its length
inline constexpr uint16_t kInfoTooManyBlocks = 0x3008;    // "Max. B2-Blocks" unconfirmed already
inline constexpr uint16_t kInfoDataNotSent = 0x3009;      // the connection ended before the block left

// Reasons of disconnect indications: 0 = cleared on request; 0x3400 | 0x80 |
// cause for a clearing by the network or the far end, with the cause values
// of the ISDN network layer.
inline constexpr uint16_t kReasonNormal = 0x0000;
inline constexpr uint16_t kReasonUnallocatedNumber = 0x3481;  // the number is not in the directory
inline constexpr uint16_t kReasonNormalClearing = 0x3490;     // the far end hung up
inline constexpr uint16_t kReasonUserBusy = 0x3491;           // the far end refused the connection
inline constexpr uint16_t kReasonNoUserResponding = 0x3492;   // no answer, or no route to the host
inline constexpr uint16_t kReasonOutOfOrder = 0x349B;         // the far end's host name is unknown
inline constexpr uint16_t kReasonNetworkOutOfOrder = 0x34A6;  // the connection broke

// Pointers inside messages.  A message field that points at a data block is
// 32 bits wide (a "16:16 address": segment in the high half, offset in the
// low half).  Both sides keep every block that a message points at below
// 4 GiB (the application allocates such blocks with capi::AllocMemory, the
// module only points into the application's registration buffer), so the
// field holds the block's address itself; 0 stands for "no block".
inline uint32_t ToFarAddress(const void* block) {
  auto flat = reinterpret_cast<uintptr_t>(block);
  return flat <= UINT32_MAX ? static_cast<uint32_t>(flat) : 0;
}
inline void* FromFarAddress(uint32_t field) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(field));
}

#pragma pack(push, 1)

struct MessageHeader {
  uint16_t length;
  uint16_t applId;
  uint8_t command;
  uint8_t subcommand;
  uint16_t number;  // requests: the sender's counter; confirmations and responses: the number answered
};
static_assert(sizeof(MessageHeader) == 8);

// Requests (application to module).
struct ListenReq {
  MessageHeader header;
  uint8_t controller;
  uint32_t infoMask;
  uint16_t eazMask;
  uint16_t serviceMask;
};
static_assert(sizeof(ListenReq) == 17);

struct ConnectReq {  // followed by numberLength - 1 digits
  MessageHeader header;
  uint8_t controller;
  uint8_t bChannel;
  uint32_t infoMask;
  uint8_t service;
  uint8_t addService;
  uint8_t sourceEaz;
  uint8_t numberLength;  // the type byte and the digits
  uint8_t numberType;
};
static_assert(sizeof(ConnectReq) == 19 && offsetof(ConnectReq, numberLength) == 17);

struct SelectB2ProtocolReq {
  MessageHeader header;
  uint16_t plci;
  uint8_t b2Protocol;
  uint8_t dlpdLength;
  uint16_t dataLength;  // the connection's data block size
  uint8_t addressA;
  uint8_t addressB;
  uint8_t moduloMode;
  uint8_t windowSize;
  uint8_t xidLength;
};
static_assert(sizeof(SelectB2ProtocolReq) == 19 && offsetof(SelectB2ProtocolReq, dataLength) == 12);

struct SelectB3ProtocolReq {
  MessageHeader header;
  uint16_t plci;
  uint8_t b3Protocol;
  uint8_t ncpdLength;
  uint8_t ncpd[13];
};
static_assert(sizeof(SelectB3ProtocolReq) == 25);

struct ConnectB3Req {
  MessageHeader header;
  uint16_t plci;
  uint8_t ncpiLength;
  uint8_t ncpi[3];
};
static_assert(sizeof(ConnectB3Req) == 14);

// DATA_B3_REQ and DATA_B3_IND.
struct DataB3 {
  MessageHeader header;
  uint16_t ncci;
  uint16_t dataLength;
  uint32_t data;  // far address of the block
  uint8_t blockNumber;
  uint16_t flags;
};
static_assert(sizeof(DataB3) == 19 && offsetof(DataB3, data) == 12 && offsetof(DataB3, blockNumber) == 16);

struct DisconnectB3Req {
  MessageHeader header;
  uint16_t ncci;
  uint8_t ncpiLength;
};
static_assert(sizeof(DisconnectB3Req) == 11);

struct DisconnectReq {
  MessageHeader header;
  uint16_t plci;
  uint8_t cause;
};
static_assert(sizeof(DisconnectReq) == 11);

// Confirmations (module to application).
struct ListenConf {
  MessageHeader header;
  uint8_t controller;
  uint16_t info;
};
static_assert(sizeof(ListenConf) == 11);

// CONNECT_CONF, SELECT_B2_PROTOCOL_CONF, SELECT_B3_PROTOCOL_CONF, DISCONNECT_CONF.
struct PlciConf {
  MessageHeader header;
  uint16_t plci;
  uint16_t info;
};
static_assert(sizeof(PlciConf) == 12 && offsetof(PlciConf, info) == 10);

struct ConnectB3Conf {
  MessageHeader header;
  uint16_t plci;
  uint16_t ncci;
  uint16_t info;
};
static_assert(sizeof(ConnectB3Conf) == 14 && offsetof(ConnectB3Conf, ncci) == 10);

struct DataB3Conf {
  MessageHeader header;
  uint16_t ncci;
  uint8_t blockNumber;
  uint16_t info;
};
static_assert(sizeof(DataB3Conf) == 13);

// DISCONNECT_B3_CONF.
struct NcciConf {
  MessageHeader header;
  uint16_t ncci;
  uint16_t info;
};
static_assert(sizeof(NcciConf) == 12);

// Indications (module to application).
struct ConnectInd {  // followed by callingLength bytes of the calling number
  MessageHeader header;
  uint16_t plci;
  uint8_t controller;
  uint8_t service;
  uint8_t addService;
  uint8_t eaz;
  uint8_t callingLength;
};
static_assert(sizeof(ConnectInd) == 15);

struct ConnectActiveInd {
  MessageHeader header;
  uint16_t plci;
  uint8_t connectedLength;
};
static_assert(sizeof(ConnectActiveInd) == 11);

struct ConnectB3Ind {
  MessageHeader header;
  uint16_t ncci;
  uint16_t plci;
  uint8_t ncpiLength;
};
static_assert(sizeof(ConnectB3Ind) == 13);

struct ConnectB3ActiveInd {
  MessageHeader header;
  uint16_t ncci;
  uint8_t ncpiLength;
};
static_assert(sizeof(ConnectB3ActiveInd) == 11);

struct DisconnectB3Ind {
  MessageHeader header;
  uint16_t ncci;
  uint16_t reason;
  uint8_t ncpiLength;
};
static_assert(sizeof(DisconnectB3Ind) == 13 && offsetof(DisconnectB3Ind, reason) == 10);

struct DisconnectInd {
  MessageHeader header;
  uint16_t plci;
  uint16_t reason;
};
static_assert(sizeof(DisconnectInd) == 12 && offsetof(DisconnectInd, reason) == 10);

// Responses (application to module).
struct ConnectResp {
  MessageHeader header;
  uint16_t plci;
  uint8_t reject;  // 0 = take the call
};
static_assert(sizeof(ConnectResp) == 11);

struct ConnectB3Resp {
  MessageHeader header;
  uint16_t ncci;
  uint8_t reject;
  uint8_t ncpiLength;
};
static_assert(sizeof(ConnectB3Resp) == 12);

// The responses that carry only a PLCI or an NCCI: CONNECT_ACTIVE_RESP,
// CONNECT_B3_ACTIVE_RESP, DISCONNECT_B3_RESP, DISCONNECT_RESP, INFO_RESP,
// DATA_RESP, RESET_B3_RESP.
struct IdResp {
  MessageHeader header;
  uint16_t id;
};
static_assert(sizeof(IdResp) == 10);

struct DataB3Resp {
  MessageHeader header;
  uint16_t ncci;
  uint8_t blockNumber;
};
static_assert(sizeof(DataB3Resp) == 11);

#pragma pack(pop)

// A message of layout T with its header filled in and every parameter 0.
template <typename T>
T MakeMessage(uint16_t applId, uint8_t command, uint8_t subcommand, uint16_t number) {
  T message{};
  message.header = {static_cast<uint16_t>(sizeof(T)), applId, command, subcommand, number};
  return message;
}

}  // namespace capi
