// EMSI on the wire: control sequences, our EMSI_DAT packet, and the checking
// and decoding of the remote's.  Pure functions over texts (plus the
// configuration for our packet), so they are tested and fuzzed without a line.
//
// Control sequence: "**", the name, the CRC-16/XMODEM of the name as four
// upper-case hex digits, CR.  EMSI_DAT: "**EMSI_DAT", four hex digits giving
// the length of the escaped body, the escaped body, the CRC-16 of everything
// from "EMSI_DAT" to the end of the body as four hex digits, CR.
#pragma once

#include <string>
#include <string_view>

#include "config/records.h"
#include "protocols/handshake_work.h"

namespace orba {

// Received sequences are collected up to this many bytes less one; the
// brace fields of a packet are examined up to 999 characters.
inline constexpr size_t kEmsiSequenceBuffer = 1000;

std::string EmsiControlSequence(std::string_view name);

// "8N1,PUA": data bits, parity and stop-bit letters of `comSettings` (8N1
// when null, an ISDN channel) and the pick-up text of `mail` ("NPU" unless
// it is "PUA" or "PUP").
std::string EmsiLinkCodes(const PortSettings* comSettings, const Mail& mail);
// The body before escaping, from gConfig.mySystem, with the session password
// and the link codes given.
std::string EmsiBody(std::string_view password, std::string_view linkCodes);
// Bytes of 0x80 and above and the backslash become "\" and two hex digits.
std::string EmsiEscape(std::string_view body);
// The whole packet, "**EMSI_DAT" to the final CR, around the escaped body.
std::string EmsiDatPacket(std::string_view escapedBody);

// Checks a received "EMSI_DAT..." text: the CRC-16 of the text from its first
// "EMSI" up to its last four characters must equal those four characters as
// hex digits (either case).  The text is turned to upper case in any event.
[[nodiscard]] bool CheckEmsiPacket(std::string& text);
// "\\" and "\" with two hex digits stand for one byte; a backslash followed
// by anything else stands for itself.
std::string DecodeEmsiEscapes(std::string_view text);
// Reads the brace fields and IDENT of a decoded packet into `work`; fields
// that are not there leave their destination as it is.
void ReadEmsiFields(std::string_view decoded, HandshakeWork* work);

}  // namespace orba
