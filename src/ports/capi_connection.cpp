// The messages of an ISDN call: the requests the call set-up and clearing
// build, and what the signal handler does with each message of the module.
#include "capi_connection.h"

#include <algorithm>
#include <cstring>

#include "capi/capi_format.h"
#include "ports/byte_pipe.h"
#include "ports/capi.h"

namespace {

// Bounds numberLength too: the type byte plus 64 digits gives at most 65, which fits its 8 bits.
constexpr size_t kMaxDigits = 64;

template <typename T>
T Request(uint8_t command) {
  return capi::MakeMessage<T>(gCapi.applId, command, capi::kReq, NextCapiMessageNumber());
}

// Copies a layout, usually a local of the caller, into a message buffer of its own that can
// outlive the caller's stack frame.
template <typename T>
uint8_t* Buffer(const T& layout) {
  uint8_t* message = NewCapiMessage();
  std::memcpy(message, &layout, sizeof layout);
  return message;
}

template <typename T>
int Queue(const T& layout) {
  return QueueCapiMessage(Buffer(layout));
}

// Builds the value low byte first and byte by byte, so the offset needs no alignment: bytes 34 12
// (hex) give 0x1234. The caller must have checked that offset + 1 lies within the message.
uint16_t Word(const uint8_t* message, size_t offset) {
  return static_cast<uint16_t>(message[offset] | message[offset + 1] << 8);
}

uint32_t Long(const uint8_t* message, size_t offset) {
  return uint32_t{Word(message, offset)} | uint32_t{Word(message, offset + 2)} << 16;
}

// The received bytes of a DATA_B3_IND into the inbound pipe, when its block
// lies within the registration buffer's block area.
void TakeData(const uint8_t* message, const CapiBlockArea& area) {
  uint16_t length = Word(message, 10);
  auto at = reinterpret_cast<uintptr_t>(capi::FromFarAddress(Long(message, 12)));
  auto begin = reinterpret_cast<uintptr_t>(area.buffer);
  // The order of the tests matters: once `at` is known to lie between begin and begin + size, the
  // last subtraction cannot wrap. With size 4096 and `at` 3096 bytes in, 1000 bytes remain, so a
  // length of 1001 is refused.
  if (length > area.maxBlockLen || at < begin || at > begin + area.size || length > begin + area.size - at) return;
  // The local shared_ptr keeps the pipe alive through Write, even if the call drops its pipes
  // meanwhile.
  std::shared_ptr<orba::BytePipe> pipe = gCapi.InboundPipe();
  if (pipe == nullptr) return;
  pipe->Write(reinterpret_cast<const uint8_t*>(at), length, &gCapi.rxCount);
}

void StartB3Connection(const CapiBlockArea& area) {
  // With a block length of 2048 the pipes get 6144 bytes; with 30000 the product 90000 is cut to
  // 65535.
  if (gCapi.blockLen == 0) gCapi.blockLen = area.maxBlockLen;  // no B2 data length was selected
  // Three blocks each, within what the 16-bit counts of waiting bytes hold.
  gCapi.OpenPipes(std::min<size_t>(size_t{3} * gCapi.blockLen, UINT16_MAX));
  gCapi.rxCount = 0;
  gCapi.txPending = 0;
  gCapi.blockNumber = 0;
  gCapi.outstandingBlocks = 0;
  // Set last, because CapiConnectB3 waits for this flag and its caller may use the pipes and
  // counters as soon as it returns.
  gCapi.b3Connected = 1;
}

}  // namespace

void HandleCapiMessage(uint16_t applId, bool forCall, const uint8_t* message, uint16_t length,
                       const CapiBlockArea& area, const CapiResponder& respond) {
  const uint8_t command = message[4];
  const uint16_t number = Word(message, 6);
  // The id an answer names: the call's own, or the indication's for a
  // registration the call does not use.
  auto id = [&](const std::atomic<uint16_t>& ofCall) { return forCall ? ofCall.load() : Word(message, 8); };
  // Builds the responses that carry nothing but an id. They repeat the command and number of the
  // indication, which ties the answer to it.
  auto answer = [&](uint16_t responseId) {
    auto resp = capi::MakeMessage<capi::IdResp>(applId, command, capi::kResp, number);
    resp.id = responseId;
    respond(Buffer(resp));
  };
  if (message[5] == capi::kConf) {
    // A confirmation for another registration must not overwrite the ids and info of the call.
    if (!forCall) return;
    // The PLCI stored here goes into the later protocol selections, the B3 connect and the
    // D-channel clearing, so those must follow a successful CapiConnect.
    if (command == capi::kConnect && length >= sizeof(capi::PlciConf)) {
      gCapi.plci = Word(message, 8);
      gCapi.lastInfo = Word(message, 10);
    } else if (command == capi::kConnectB3 && length >= sizeof(capi::ConnectB3Conf)) {
      // This confirmation has the NCCI at offset 10, behind the word at 8, and so its info word
      // comes at 12 instead of 10.
      gCapi.ncci = Word(message, 10);
      gCapi.lastInfo = Word(message, 12);
    }
    return;  // the other confirmations only retire their requests
  }
  // Guarantees the id word at offset 8 for all the cases below; cases that read further check the
  // length again.
  if (message[5] != capi::kInd || length < sizeof(capi::IdResp)) return;
  switch (command) {
    case capi::kConnect: {  // an incoming call
      auto resp = capi::MakeMessage<capi::ConnectResp>(applId, command, capi::kResp, number);
      // The id is taken from the message, not from gCapi.plci, since this is a new connection and
      // not the call being set up. It is turned down on either registration.
      resp.plci = Word(message, 8);
      resp.reject = kCapiReject;
      respond(Buffer(resp));
      return;
    }
    case capi::kConnectB3: {  // an incoming B3 connection
      auto resp = capi::MakeMessage<capi::ConnectB3Resp>(applId, command, capi::kResp, number);
      resp.ncci = Word(message, 8);
      resp.reject = kCapiReject;
      respond(Buffer(resp));
      return;
    }
    case capi::kConnectActive:
      // Ends the wait in CapiConnect.
      if (forCall) gCapi.dConnected = 1;
      answer(id(gCapi.plci));
      return;
    case capi::kConnectB3Active:
      if (forCall) StartB3Connection(area);
      answer(id(gCapi.ncci));
      return;
    case capi::kDataB3: {
      // The flags and what follows may be missing, since nothing behind the block number at offset
      // 16 is read.
      if (length < offsetof(capi::DataB3, flags)) return;
      if (forCall) TakeData(message, area);
      // Sent only after TakeData has copied the bytes, because the response gives the block back
      // to the module for reuse. It goes out even when the data was not taken, or the module would
      // run short of blocks.
      auto resp = capi::MakeMessage<capi::DataB3Resp>(applId, command, capi::kResp, number);
      resp.ncci = id(gCapi.ncci);
      resp.blockNumber = message[16];
      respond(Buffer(resp));
      return;
    }
    case capi::kDisconnectB3:
      if (length < offsetof(capi::DisconnectB3Ind, ncpiLength)) return;
      if (forCall) {
        gCapi.b3Disconnected = 1;
        gCapi.lastInfo = Word(message, 10);
      }
      answer(id(gCapi.ncci));
      // The bytes the far end sent before it cleared are still read (the
      // end of a session).  Our own clearing has dropped the pipes already.
      if (forCall) gCapi.EndPipesKeepingInput();
      return;
    case capi::kDisconnect:
      if (length < sizeof(capi::DisconnectInd)) return;
      if (forCall) {
        // Ends the second wait in CapiDisconnect. When the far end clears first, the flag makes
        // CapiDisconnect skip its own request and return the info word stored here.
        gCapi.dDisconnected = 1;
        gCapi.lastInfo = Word(message, 10);
      }
      answer(id(gCapi.plci));
      return;
    case capi::kInfo:
    case capi::kData:
      answer(id(gCapi.plci));
      return;
    case capi::kResetB3:
      answer(id(gCapi.ncci));
      return;
    default:
      return;
  }
}

// Only the address of `block` goes into the message, not its bytes, so the block must stay valid
// and unchanged until the module has finished with it.
uint8_t* BuildDataB3Req(uint16_t applId, uint16_t length, void* block, uint8_t blockNumber) {
  auto req = capi::MakeMessage<capi::DataB3>(applId, capi::kDataB3, capi::kReq, NextCapiMessageNumber());
  req.ncci = gCapi.ncci;
  req.dataLength = length;
  req.data = capi::ToFarAddress(block);
  req.blockNumber = blockNumber;
  return Buffer(req);
}

// Returns only the result of queueing. The confirmation is not waited for, and HandleCapiMessage
// keeps nothing of it.
int CapiListen() {
  auto req = Request<capi::ListenReq>(capi::kListen);
  req.controller = 0;
  req.infoMask = 0x3F;
  req.eazMask = 0x03FF;
  req.serviceMask = 0;
  return Queue(req);
}

uint16_t CapiConnect(uint16_t bChannel, uint16_t infoMask, uint16_t service, uint16_t addService,
                     const std::string& digits, int seconds) {
  // The state of the previous call must go before the request is queued: a dConnected left at 1
  // would end the wait below at once, and old ids could reach later requests.
  gCapi.blockLen = 0;
  gCapi.blockNumber = 0;
  gCapi.plci = 0;
  gCapi.ncci = 0;
  gCapi.lastInfo = 0;
  gCapi.disconnecting = 0;
  gCapi.dConnected = 0;
  gCapi.b3Connected = 0;
  gCapi.b3Disconnected = 0;
  gCapi.dDisconnected = 0;
  size_t count = std::min(digits.size(), kMaxDigits);
  auto req = Request<capi::ConnectReq>(capi::kConnect);
  // The digits follow the fixed layout directly, without a terminator, so the length counts both
  // parts.
  req.header.length = static_cast<uint16_t>(sizeof req + count);
  req.controller = 0;
  req.bChannel = static_cast<uint8_t>(bChannel);
  req.infoMask = infoMask;
  req.service = static_cast<uint8_t>(service);
  req.addService = static_cast<uint8_t>(addService);
  req.sourceEaz = '0';
  // Counts the type byte as well as the digits: a number of 10 digits gives 11.
  req.numberLength = static_cast<uint8_t>(1 + count);
  req.numberType = 0x81;
  uint8_t* message = Buffer(req);
  std::memcpy(message + sizeof req, digits.data(), count);
  if (int rc = QueueCapiMessage(message)) return static_cast<uint16_t>(rc);
  return WaitCapiFlag(gCapi.dConnected, seconds);
}

int CapiSelectB2(uint16_t b2Protocol, uint16_t dataLength, uint16_t addressA, uint16_t addressB, uint16_t modulo,
                 uint16_t windowSize) {
  // Kept for StartB3Connection, which sizes the pipes by it and replaces 0 with the registration's
  // largest block.
  gCapi.blockLen = dataLength;
  auto req = Request<capi::SelectB2ProtocolReq>(capi::kSelectB2Protocol);
  req.plci = gCapi.plci;
  req.b2Protocol = static_cast<uint8_t>(b2Protocol);
  // The bytes that follow: two for the data length and one each for both addresses, modulo, window
  // size and XID length, 2 + 5 = 7.
  req.dlpdLength = 7;
  req.dataLength = dataLength;
  req.addressA = static_cast<uint8_t>(addressA);
  req.addressB = static_cast<uint8_t>(addressB);
  req.moduloMode = static_cast<uint8_t>(modulo);
  req.windowSize = static_cast<uint8_t>(windowSize);
  req.xidLength = 0;
  return Queue(req);
}

int CapiSelectB3(uint16_t b3Protocol) {
  auto req = Request<capi::SelectB3ProtocolReq>(capi::kSelectB3Protocol);
  req.plci = gCapi.plci;
  req.b3Protocol = static_cast<uint8_t>(b3Protocol);
  req.ncpdLength = 0;
  return Queue(req);
}

// Success takes two messages: the confirmation stores the NCCI, and the later active indication
// opens the pipes and sets b3Connected. A non-zero return is either the queueing error or the
// result of the wait.
uint16_t CapiConnectB3(int seconds) {
  auto req = Request<capi::ConnectB3Req>(capi::kConnectB3);
  req.plci = gCapi.plci;
  req.ncpiLength = 0;
  if (int rc = Queue(req)) return static_cast<uint16_t>(rc);
  return WaitCapiFlag(gCapi.b3Connected, seconds);
}

// Clears from the top down, B3 before the D-channel, and skips a level that was never set up or is
// already down. The result of the B3 wait is ignored, so the D-channel is cleared even if the far
// end never answers.
uint16_t CapiDisconnect() {
  if (gCapi.ncci != 0 && gCapi.b3Disconnected == 0) {
    auto req = Request<capi::DisconnectB3Req>(capi::kDisconnectB3);
    req.ncci = gCapi.ncci;
    req.ncpiLength = 0;
    Queue(req);
    gCapi.disconnecting = 1;  // the sender hands over no more data
    gCapi.ClosePipes();
    WaitCapiFlag(gCapi.b3Disconnected, kCapiClearSeconds);
  }
  if (gCapi.plci != 0 && gCapi.dDisconnected == 0) {
    auto req = Request<capi::DisconnectReq>(capi::kDisconnect);
    req.plci = gCapi.plci;
    req.cause = 0;
    Queue(req);
    return WaitCapiFlag(gCapi.dDisconnected, kCapiClearSeconds);
  }
  return gCapi.lastInfo;
}
