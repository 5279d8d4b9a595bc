#include "mail/packet_format.h"

#include <cstdio>
#include <cstring>

#include "platform/fixed_text.h"

namespace {

void AppendWord(std::string* out, uint16_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

// A header name up to its zero (stale bytes behind it stay behind), with one zero.
template <size_t N>
void AppendName(std::string* out, const char (&field)[N]) {
  out->append(orba::FieldText(field));
  out->push_back('\0');
}

}  // namespace

PacketHeader MakePacketHeader(const PacketAddressing& a, const std::tm& time) {
  PacketHeader h{};
  h.origNode = static_cast<uint16_t>(a.origin.node);
  h.destNode = static_cast<uint16_t>(a.destination.node);
  h.year = static_cast<uint16_t>(time.tm_year + 1900);
  h.month = static_cast<uint16_t>(time.tm_mon);
  h.day = static_cast<uint16_t>(time.tm_mday);
  h.hour = static_cast<uint16_t>(time.tm_hour);
  h.minute = static_cast<uint16_t>(time.tm_min);
  h.second = static_cast<uint16_t>(time.tm_sec);
  h.baud = a.baud;
  h.packetType = kPacketType;
  h.origNet = static_cast<uint16_t>(a.origin.net);
  h.destNet = static_cast<uint16_t>(a.destination.net);
  a.password.copy(h.password, sizeof h.password);  // safe for an empty view, whose data() may be null
  h.qOrigZone = h.origZone = static_cast<uint16_t>(a.origin.zone);
  h.qDestZone = h.destZone = static_cast<uint16_t>(a.destination.zone);
  h.auxNet = static_cast<uint16_t>(a.origin.net);
  h.capabilityWord = kCapabilityType2Plus;
  h.capabilityCopy = static_cast<uint16_t>((kCapabilityType2Plus << 8) | (kCapabilityType2Plus >> 8));
  h.origPoint = static_cast<uint16_t>(a.origin.point);
  h.destPoint = static_cast<uint16_t>(a.destination.point);
  std::memcpy(h.productData, "ORBA", 4);
  return h;
}

void AppendPackedMessage(const StoredMessage& message, std::string* out) {
  const StoredHeader& h = message.header;
  AppendWord(out, kPackedMessageType);
  AppendWord(out, h.origNode);
  AppendWord(out, h.destNode);
  AppendWord(out, h.origNet);
  AppendWord(out, h.destNet);
  AppendWord(out, h.attribute & static_cast<uint16_t>(~kPackedAttributeClear));
  AppendWord(out, h.cost);
  out->append(h.dateTime, sizeof h.dateTime);
  AppendName(out, h.toUserName);
  AppendName(out, h.fromUserName);
  AppendName(out, h.subject);
  out->append(message.text);
  out->push_back('\0');
}

std::string PacketName(std::string_view folder, const std::tm& time, int hundredths, unsigned productStep) {
  char name[32];
  // The time part keeps four hex digits: late in the day hours*minutes*
  // seconds passes 0xFFFF, and a nine-character name is not a packet name to
  // tossers that look for 8.3 names (CrashMail passes it over).
  const unsigned product = static_cast<unsigned>(time.tm_hour * time.tm_min * time.tm_sec) + productStep;
  orba::FormatText(name, "%02d%04X%02d.PKT", time.tm_mday, product & 0xFFFFu, hundredths);
  return std::string(folder) + name;
}
