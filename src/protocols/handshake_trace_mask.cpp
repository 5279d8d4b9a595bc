/*
 * Overwrites session passwords with stars in traced line data, working in place and byte by byte.
 * The state outlives a call, so a password split over several blocks is still followed, and
 * written and read bytes have separate states because the two directions interleave.
 */
#include "protocols/handshake_trace_mask.h"

#include <cstddef>

#include "protocols/yoohoo_packet.h"

namespace orba {
namespace {

constexpr char kDatTag[] = "EMSI_DAT";
constexpr uint8_t kDatTagLength = sizeof kDatTag - 1;
constexpr uint8_t kPasswordField = 3;  // {EMSI}{addresses}{password}
constexpr size_t kHelloPasswordStart = offsetof(HelloPacket, password);
constexpr size_t kHelloPasswordEnd = kHelloPasswordStart + sizeof(HelloPacket::password);
constexpr char kHidden = '*';

}  // namespace

void HandshakeTraceMask::Mask(char direction, char* bytes, uint32_t count) {
  MaskStream(direction == 'W' ? written_ : read_, bytes, count);
}

void HandshakeTraceMask::MaskStream(Stream& s, char* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    char& c = bytes[i];
    switch (s.where) {
      case Where::kSeeking:
        if (c == kDatTag[s.matched]) {
          if (++s.matched == kDatTagLength) s = Stream{Where::kEmsiFields};
        } else {
          // The failed byte may itself start the tag, as the second 'E' of "EEMSI_DAT" does. Going
          // back to 1 is enough because 'E' occurs nowhere else in the tag.
          s.matched = c == kDatTag[0] ? 1 : 0;
          if (static_cast<uint8_t>(c) == kHelloHeader) s = Stream{Where::kHello};
        }
        break;
      case Where::kEmsiFields:
        // Fields as the reader finds them: from a '{' to the first '}'.
        if (c == '\r') {
          s = Stream{};
        } else if (!s.inField && c == '{') {
          s.inField = true;
          // The switch comes on the opening brace, so "{EMSI}{2:240/1}{abc}" is shown as
          // "{EMSI}{2:240/1}{***}".
          if (++s.fields == kPasswordField) s.where = Where::kEmsiPassword;
        } else if (s.inField && c == '}') {
          s.inField = false;
        }
        break;
      case Where::kEmsiPassword:
        if (c == '\r') {
          s = Stream{};
        } else if (c == '}') {
          s.where = Where::kEmsiAfterClose;
        } else {
          c = kHidden;
        }
        break;
      case Where::kEmsiAfterClose:
        // The link codes field follows the password; a '}' of some other
        // kind was part of it (a doubled one, say), and the rest is too.
        if (c == '{' || c == '\r') {
          // A password sent as "ab}}cd" followed by "}{" is shown as "**}}**}{".
          s = Stream{};
        } else if (c != '}') {
          c = kHidden;
          s.where = Where::kEmsiPassword;
        }
        break;
      case Where::kHello:
        // Offset 0 is the byte after the header byte, so the limits taken from HelloPacket apply
        // directly.
        if (s.helloOffset >= kHelloPasswordStart && s.helloOffset < kHelloPasswordEnd) c = kHidden;
        if (++s.helloOffset == sizeof(HelloPacket)) s = Stream{};
        break;
    }
  }
}

}  // namespace orba
