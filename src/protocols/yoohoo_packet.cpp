/*
 * Fills our hello packet from the configuration, computes its CRC and compares a received
 * password. The struct's memory is the wire format: yoohoo.cpp sends and receives it as raw bytes,
 * so a change of layout changes the protocol.
 */
#include "protocols/yoohoo_packet.h"

#include <cstring>

#include "config/config_store.h"
#include "platform/fixed_text.h"
#include "protocols/crc.h"
#include "protocols/handshake_work.h"

namespace orba {
namespace {

// Copies text into a fixed field, zero-padded; a text as long as the field
// fills it without a terminator.
void CopyPadded(char* field, size_t width, std::string_view text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

}  // namespace

void BuildHello(std::string_view password, HelloPacket* packet) {
  const MySystem& me = gConfig.mySystem;
  // Clears the fields not set below as well, since the whole struct is sent and covered by the
  // CRC.
  std::memset(packet, 0, sizeof *packet);
  packet->signal = kHelloSignal;
  packet->helloVersion = 1;
  packet->product = kOwnProductCode;
  packet->productMajor = 1;
  packet->productMinor = 0;
  CopyPadded(packet->systemName, sizeof packet->systemName, FieldText(me.systemName));
  CopyPadded(packet->sysopName, sizeof packet->sysopName, FieldText(me.sysop));
  // The casts keep the low 16 bits of each address part.
  packet->zone = static_cast<uint16_t>(me.mainAddress.zone);
  packet->net = static_cast<uint16_t>(me.mainAddress.net);
  packet->node = static_cast<uint16_t>(me.mainAddress.node);
  packet->point = static_cast<uint16_t>(me.mainAddress.point);
  CopyPadded(packet->password, sizeof packet->password, password);
  packet->capabilities = kHelloZedZip | kHelloZedZap;
}

uint16_t HelloCrc(const HelloPacket& packet) {
  return Crc16(reinterpret_cast<const uint8_t*>(&packet), sizeof packet);
}

bool HelloPasswordMatches(const HelloPacket& remote, std::string_view password) {
  // BuildHello cuts a long password to the field, so the expected one is cut likewise before
  // comparing.
  return EqualIgnoringCase(FieldText(remote.password), password.substr(0, sizeof remote.password));
}

}  // namespace orba
