// The seven exported functions of the module; everything else in it is
// hidden.
#include <cstdio>

#include "capi/capi_module.h"
#include "module.h"

// C linkage keeps each exported name exactly as written, and the attribute makes it visible even
// when the build hides symbols by default.
#define CAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kManufacturer[] = "Orba ISDN over TCP";
constexpr char kVersion[] = "CAPI 1.1, B channel over TCP";
// sizeof counts the terminating zero too, so a text that passes here is never cut short by
// CopyText.
static_assert(sizeof kManufacturer <= capi::kModuleTextSize && sizeof kVersion <= capi::kModuleTextSize);

// No size is passed in, so the caller's buffer must have room for kModuleTextSize bytes.
uint16_t CopyText(char* buffer, const char* text) {
  if (buffer == nullptr) return capi::kIllegalMessage;
  (void)snprintf(buffer, capi::kModuleTextSize, "%s", text);  // fits: see the static_assert
  return capi::kOk;
}

}  // namespace

CAPI_EXPORT uint16_t API_REGISTER(void* buffer, uint16_t maxMessages, uint16_t maxB2Connections,
                                  uint16_t maxB2Blocks, uint16_t maxB2BlockLen) {
  // Unlike the other entry points, this one returns an application id, with 0 for a refusal, not a
  // result code.
  return capimod::Module::Instance().Register(buffer, maxMessages, maxB2Connections, maxB2Blocks, maxB2BlockLen);
}

CAPI_EXPORT uint16_t API_RELEASE(uint16_t applId) {
  return capimod::Module::Instance().Release(applId);
}

CAPI_EXPORT uint16_t API_SET_SIGNAL(uint16_t applId, CapiSignalHandler handler) {
  return capimod::Module::Instance().SetSignal(applId, handler);
}

CAPI_EXPORT uint16_t API_PUT_MESSAGE(uint16_t applId, const void* message) {
  return capimod::Module::Instance().PutMessage(applId, message);
}

CAPI_EXPORT uint16_t API_GET_MESSAGE(uint16_t applId, void** message) {
  return capimod::Module::Instance().GetMessage(applId, message);
}

CAPI_EXPORT uint16_t API_GET_MANUFACTURER(char* buffer) {
  return CopyText(buffer, kManufacturer);
}

CAPI_EXPORT uint16_t API_GET_VERSION(char* buffer) {
  return CopyText(buffer, kVersion);
}
