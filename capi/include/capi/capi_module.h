// The entry points of the ISDN module "capi" (the file capi.so), their return
// codes and the size of the registration buffer.  The module exports exactly
// these seven C functions; an application finds them by name after loading
// the module (capi_client.h).
//
// Contract:
// - API_REGISTER takes a zero-filled buffer of RegistrationBufferSize() bytes
//   that lies below 4 GiB (capi::AllocMemory).  The module keeps its queue of
//   messages for the application and the received data blocks in it; the
//   application frees it only after API_RELEASE.
// - API_PUT_MESSAGE copies the message; the caller may reuse it at once.  A
//   DATA_B3_REQ's data block, though, is the module's until its DATA_B3_CONF.
// - A message returned by API_GET_MESSAGE stays valid until the next
//   API_GET_MESSAGE of that application, or until the signal call during
//   which it was fetched returns, whichever is first.  A DATA_B3_IND's block
//   stays valid until the application answers it with DATA_B3_RESP.
// - The signal handler is called on a thread of the module, once for every
//   message that enters the application's queue.  It may call every entry
//   point.  API_RELEASE waits for a signal call in progress to return (unless
//   it is called from the handler itself), so the handler must not block
//   without end.
// - Every entry point may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

using CapiSignalHandler = void (*)(uint16_t applId);

// Application id (1 and up), or 0 when the registration is refused.
uint16_t API_REGISTER(void* buffer, uint16_t maxMessages, uint16_t maxB2Connections,
                      uint16_t maxB2Blocks, uint16_t maxB2BlockLen);
uint16_t API_RELEASE(uint16_t applId);
uint16_t API_SET_SIGNAL(uint16_t applId, CapiSignalHandler handler);
uint16_t API_PUT_MESSAGE(uint16_t applId, const void* message);
// Sets *message to the oldest waiting message.
uint16_t API_GET_MESSAGE(uint16_t applId, void** message);
// Write a zero-terminated text of at most kModuleTextSize bytes.
uint16_t API_GET_MANUFACTURER(char* buffer);
uint16_t API_GET_VERSION(char* buffer);

}  // extern "C"

namespace capi {

inline constexpr char kModuleFile[] = "capi.so";
inline constexpr size_t kModuleTextSize = 64;

// Return codes of the entry points.
inline constexpr uint16_t kOk = 0x0000;
inline constexpr uint16_t kRegisterError = 0x1001;    // bad sizes or buffer
inline constexpr uint16_t kIllegalApplId = 0x1002;
inline constexpr uint16_t kIllegalMessage = 0x1003;   // bad length or application id in the message
inline constexpr uint16_t kIllegalCommand = 0x1004;   // command or subcommand not taken
inline constexpr uint16_t kQueueFull = 0x1005;        // try again later
inline constexpr uint16_t kQueueEmpty = 0x1006;

// Each waiting message takes one slot of this size in the buffer.
inline constexpr size_t kMessageSlotSize = 180;

// connections x blocks x block length for received data, then the message
// slots.
constexpr size_t RegistrationBufferSize(uint16_t maxMessages, uint16_t maxB2Connections,
                                        uint16_t maxB2Blocks, uint16_t maxB2BlockLen) {
  return size_t{maxB2Connections} * maxB2Blocks * maxB2BlockLen + size_t{maxMessages} * kMessageSlotSize;
}

}  // namespace capi
