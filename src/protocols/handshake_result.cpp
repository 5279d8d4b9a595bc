/*
 * Turns what a finished handshake learned about the remote into the common HandshakeResult, from
 * either the EMSI text fields or the binary hello packet. Both paths pass names through
 * OneLineText before copying them into fixed-size members, and both reduce the remote's abilities
 * to the same transfer flags. The EMSI path also has to parse addresses, the first being the main
 * one and the rest its AKAs.
 */
#include "protocols/handshake_result.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/fixed_text.h"

namespace orba {
namespace {

// One signed decimal number as "%hd" reads it (blanks, sign, digits, taken
// modulo 2^16), advancing `p`; false when no digit comes.
bool ReadNumber(const char*& p, int16_t* value) {
  char* end = nullptr;
  long v = std::strtol(p, &end, 10);
  if (end == p) return false;
  *value = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(v)));
  p = end;
  return true;
}

// "zone:net/node.point" as far as it goes, like "%hd:%hd/%hd.%hd"; the point
// is 0 unless all four numbers were read.  Trailing text such as a domain
// ("@fidonet") is ignored.
FidoAddress ReadAddress(const std::string& piece) {
  // "2:240/5512@fidonet" stops at the '@' with three numbers read and gives point 0, while
  // "2:240/5512.7" gives point 7. Parts that were not reached stay 0.
  FidoAddress a{0, 0, 0, 0};
  int16_t* fields[] = {&a.zone, &a.net, &a.node, &a.point};
  static constexpr char kSeparators[] = {':', '/', '.'};
  const char* p = piece.c_str();
  int read = 0;
  while (read < 4 && ReadNumber(p, fields[read])) {
    ++read;
    // The test for four comes first because kSeparators has entries for the first three numbers
    // only.
    if (read == 4 || *p != kSeparators[read - 1]) break;
    ++p;
  }
  if (read < 4) a.point = 0;
  return a;
}

}  // namespace

void FillResultFromEmsi(const HandshakeWork& work, HandshakeResult* result) {
  result->protocolKind = PROTOCOL_EMSI;
  // Cleared first, so that a short or empty address list leaves nothing of an earlier result
  // behind.
  std::memset(&result->remoteAddress, 0, sizeof result->remoteAddress);
  std::memset(result->remoteAkas, 0, sizeof result->remoteAkas);
  CopyText(result->remoteSysop, OneLineText(FieldText(work.identSysop)));
  CopyText(result->remoteSystem, OneLineText(FieldText(work.identSystem)));
  CopyText(result->remoteCity, OneLineText(FieldText(work.identCity)));
  CopyText(result->remotePhone, OneLineText(FieldText(work.identPhone)));
  CopyText(result->remoteFlags, OneLineText(FieldText(work.identFlags)));
  result->remoteBaud = work.identBaud;
  CopyText(result->remoteMailer, OneLineText(FieldText(work.emsiMailerName)));
  CopyText(result->remoteVersion, OneLineText(FieldText(work.emsiMailerVersion)));
  // Exactly one flag is set: "ZAP,ZMO,ARC" gives CAPS_ZEDZAP, and a list without "ZAP" gives
  // CAPS_ZEDZIP, even an empty one.
  result->transferCaps = FieldText(work.emsiCompatibility).find("ZAP") != std::string_view::npos ? CAPS_ZEDZAP
                                                                                                 : CAPS_ZEDZIP;

  // One entry is held back for the closing net 0 written after the loop. Further AKAs are dropped.
  constexpr int kMaxAkaEntries = sizeof result->remoteAkas / sizeof result->remoteAkas[0] - 1;
  std::string_view list = FieldText(work.emsiAddresses);
  int akas = 0;
  bool first = true;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find(' ', pos);
    if (end == std::string_view::npos) end = list.size();
    // Two blanks in a row enclose an empty piece, which must not count as the main address.
    if (end > pos) {
      FidoAddress a = ReadAddress(std::string(list.substr(pos, end - pos)));
      if (first) {
        result->remoteAddress = a;
        first = false;
      } else if (akas < kMaxAkaEntries) {
        result->remoteAkas[akas++] = a;
      }
    }
    pos = end + 1;
  }
  result->remoteAkas[akas].net = 0;
}

void FillResultFromHello(const HelloPacket& hello, HandshakeResult* result) {
  result->protocolKind = PROTOCOL_WAZOO;
  result->remoteAddress = FidoAddress{static_cast<int16_t>(hello.zone), static_cast<int16_t>(hello.net),
                                      static_cast<int16_t>(hello.node), static_cast<int16_t>(hello.point)};
  char text[32];
  // A product code of 26 reads "FTSC product-code:1Ah"; the hello carries a number here, not a
  // mailer name.
  FormatText(text, "FTSC product-code:%02Xh", hello.product);
  CopyText(result->remoteMailer, text);
  FormatText(text, "%d.%d", hello.productMajor, hello.productMinor);
  CopyText(result->remoteVersion, text);
  CopyText(result->remoteSysop, OneLineText(FieldText(hello.sysopName)));
  CopyText(result->remoteSystem, OneLineText(FieldText(hello.systemName)));
  // Unlike in the EMSI case, both flags may be set, or neither.
  uint16_t caps = (hello.capabilities & kHelloZedZap) ? CAPS_ZEDZAP : 0;
  if (hello.capabilities & kHelloZedZip) caps |= CAPS_ZEDZIP;
  result->transferCaps = caps;
}

}  // namespace orba
