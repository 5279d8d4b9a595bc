/*
 * Builds and takes apart the text of EMSI sequences without touching the line itself. Outgoing, a
 * body of fields in braces is put together from the configuration, then escaped, then framed; the
 * order matters because length and CRC are taken over the escaped form. Incoming, CheckEmsiPacket
 * judges the text as received and raises it to upper case, after which the escapes are decoded and
 * ReadEmsiFields copies the fields into the handshake's work area. Builder and reader agree on
 * fields by position alone, so a change to the order in one needs the same change in the other.
 */
#include "protocols/emsi_packet.h"

#include <cstdio>
#include <cstdlib>

#include "config/config_store.h"
#include "fido/address.h"
#include "platform/fixed_text.h"
#include "protocols/crc.h"

namespace orba {
namespace {

constexpr size_t kFieldLimit = kEmsiSequenceBuffer - 1;

// Four digits and the terminator fill the array exactly; a 16-bit value cannot need more.
std::string Hex4(uint16_t value) {
  char digits[5];
  FormatText(digits, "%04X", value);
  return digits;
}

uint16_t TextCrc(std::string_view text) {
  return Crc16(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads fields delimited by an opening and a closing character from a
// cursor.  A field that has no opening or no closing character after the
// cursor is not there: nothing is read and the cursor stays.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}

  // Text before the opening character is skipped, and the first closing character ends the field,
  // with no regard for nesting. From the start of "x{AB}{C}" the field is "AB" and the cursor
  // moves to 5, the next brace.
  bool Next(char open, char close, std::string_view* field) {
    size_t start = text_.find(open, cursor_);
    if (start == std::string_view::npos) return false;
    size_t end = text_.find(close, start + 1);
    if (end == std::string_view::npos) return false;
    *field = text_.substr(start + 1, end - start - 1);
    cursor_ = end + 1;
    return true;
  }

  template <size_t N>
  void Into(char open, char close, char (&destination)[N]) {
    // A missing field leaves the destination as it was, so the caller's initial value stands.
    std::string_view field;
    if (Next(open, close, &field)) CopyText(destination, field);
  }

 private:
  std::string_view text_;
  size_t cursor_ = 0;
};

// A signed decimal number as "%hd" reads it: blanks, a sign, digits; taken
// modulo 2^16.  False when no digit comes.
bool ReadShort(std::string_view text, int16_t* value) {
  // strtol needs a terminated string, while the view may end in the middle of a longer text.
  std::string copy(text.substr(0, kFieldLimit));
  const char* begin = copy.c_str();
  char* end = nullptr;
  long v = std::strtol(begin, &end, 10);
  // An unmoved end pointer is how strtol shows that no digit came; `value` is then left alone. A
  // text of "57600" is kept as -7936, which is 57600 - 65536.
  if (end == begin) return false;
  *value = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(v)));
  return true;
}

}  // namespace

// The CRC covers the name alone, neither the two stars before it nor the CR that ends the
// sequence.
std::string EmsiControlSequence(std::string_view name) {
  return "**" + std::string(name) + Hex4(TextCrc(name)) + "\r";
}

// Without port settings the answer describes 8N1, and a parity or stop bit index outside its table
// keeps that default too. Seven data bits, parity 2, stop bits 2 and a pickup of "PUA" give
// "7E2,PUA".
std::string EmsiLinkCodes(const PortSettings* comSettings, const Mail& mail) {
  static constexpr char kParity[] = {'N', 'O', 'E', '1', '0'};
  static constexpr char kStopBits[] = {'1', 'X', '2'};
  int dataBits = 8;
  char parity = 'N';
  char stopBits = '1';
  if (comSettings) {
    dataBits = comSettings->dataBits;
    if (comSettings->parity < sizeof kParity) parity = kParity[comSettings->parity];
    if (comSettings->stopBits < sizeof kStopBits) stopBits = kStopBits[comSettings->stopBits];
  }
  std::string_view pickup = FieldText(mail.pickup);
  if (pickup != "PUA" && pickup != "PUP") pickup = "NPU";
  char text[32];
  FormatText(text, "%d%c%c,", dataBits, parity, stopBits);
  return text + std::string(pickup);
}

std::string EmsiBody(std::string_view password, std::string_view linkCodes) {
  const MySystem& me = gConfig.mySystem;
  std::string body = "{EMSI}{" + FormatAddress(me.mainAddress);
  for (const FidoAddress& aka : me.akas) {
    // The first entry with net 0 ends the list; later ones are not sent.
    if (aka.net == 0) break;
    body += " " + FormatAddress(aka);
  }
  // An empty password still yields "{}", because the remote finds the fields after it by counting.
  body += "}{" + std::string(password) + "}{" + std::string(linkCodes) + "}";
  char product[8];
  FormatText(product, "%X", kOwnProductCode);
  body += "{ZAP,ZMO,ARC}{" + std::string(product) + "}{Orba}{1.0/tam Rev:16}{0}";
  char baud[8];
  FormatText(baud, "%d", me.baud);
  body += "{IDENT}{[" + std::string(FieldText(me.systemName)) + "][" + std::string(FieldText(me.city)) + "][" +
          std::string(FieldText(me.sysop)) + "][" + std::string(FieldText(me.phone)) + "][" + baud + "][" +
          std::string(FieldText(me.flags)) + "]}";
  return body;
}

std::string EmsiEscape(std::string_view body) {
  std::string escaped;
  escaped.reserve(body.size());
  for (char c : body) {
    // Where char is signed, 0xE4 would be negative and miss the test without this cast. It goes
    // out as "\E4", and a backslash as "\5C", so that the receiver does not take it for the start
    // of a code.
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || c == '\\') {
      char code[4];
      FormatText(code, "\\%02X", byte);
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The length counts the escaped body only, while the CRC also covers the tag and the length
// digits. A body of 300 bytes starts the packet with "EMSI_DAT012C".
std::string EmsiDatPacket(std::string_view escapedBody) {
  std::string text = "EMSI_DAT" + Hex4(static_cast<uint16_t>(escapedBody.size())) + std::string(escapedBody);
  return "**" + text + Hex4(TextCrc(text)) + "\r";
}

// Expects the text without its CR, as ReceiveEmsiSequence returns it, so that the last four
// characters are the CRC.
bool CheckEmsiPacket(std::string& text) {
  size_t start = text.find("EMSI");
  bool good = false;
  if (start != std::string::npos && text.size() - start >= 4) {
    std::string_view covered = std::string_view(text).substr(start, text.size() - start - 4);
    std::string expected = Hex4(TextCrc(covered));
    good = true;
    // A remote may send its CRC digits in lower case, whereas Hex4 writes capitals.
    for (size_t i = 0; i < 4; ++i) good = good && Upper(text[text.size() - 4 + i]) == expected[i];
  }
  // This has to follow the CRC, which was computed over the letters as sent. It happens for a bad
  // packet as well, and lets later comparisons such as the one with "IDENT" be plain ones.
  for (char& c : text) c = Upper(c);
  return good;
}

std::string DecodeEmsiEscapes(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == '\\') {
        decoded += '\\';
        ++i;
        continue;
      }
      // Both digits must be there and valid: "\E4" becomes the single byte 0xE4, while "\G1" or a
      // lone backslash at the end is kept as it stands.
      if (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
        decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

void ReadEmsiFields(std::string_view decoded, HandshakeWork* work) {
  FieldReader reader(decoded);
  std::string_view field;
  reader.Next('{', '}', &field);  // the "{EMSI}" tag
  reader.Into('{', '}', work->emsiAddresses);
  reader.Into('{', '}', work->emsiPassword);
  reader.Into('{', '}', work->emsiLinkCodes);
  reader.Into('{', '}', work->emsiCompatibility);
  reader.Into('{', '}', work->emsiProductCode);
  reader.Into('{', '}', work->emsiMailerName);
  reader.Into('{', '}', work->emsiMailerVersion);
  reader.Into('{', '}', work->emsiMailerSerial);
  // Optional fields follow as tag and value pairs; only IDENT is read, every
  // other tag and value is passed over.
  while (reader.Next('{', '}', &field)) {
    if (field.substr(0, kFieldLimit) != "IDENT") continue;
    // These brackets lie inside the braces of the value that follows the tag. Reading them leaves
    // the cursor before the closing brace, which the loop's next search for an opening one passes.
    reader.Into('[', ']', work->identSystem);
    reader.Into('[', ']', work->identCity);
    reader.Into('[', ']', work->identSysop);
    reader.Into('[', ']', work->identPhone);
    if (reader.Next('[', ']', &field)) ReadShort(field, &work->identBaud);
    reader.Into('[', ']', work->identFlags);
  }
}

}  // namespace orba
