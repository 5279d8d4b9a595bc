// EMSI texts without a line: what we send, byte for byte, and how the
// remote's packet is checked, decoded and read into the session's result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/config_store.h"
#include "protocols/emsi_packet.h"
#include "protocols/handshake_result.h"
#include "support/fake_clock.h"
#include "support/handshake_fixture.h"
#include "support/scripted_line.h"

namespace orba {
namespace {

using test::ConfigureTestSystem;
using test::kCalled;

TEST(EmsiPacket, ControlSequencesCarryTheCrcOfTheirName) {
  // The CRC covers the eight characters of the name only, without the two asterisks.
  EXPECT_EQ(EmsiControlSequence("EMSI_INQ"), "**EMSI_INQC816\r");
  EXPECT_EQ(EmsiControlSequence("EMSI_ACK"), "**EMSI_ACKA490\r");
  EXPECT_EQ(EmsiControlSequence("EMSI_NAK"), "**EMSI_NAKEEC3\r");
  EXPECT_EQ(EmsiControlSequence("EMSI_REQ"), "**EMSI_REQA77E\r");
}

// Length and CRC computed independently of our code (CRC-16/XMODEM of the
// packet text); the backslash and the high byte go out escaped.
TEST(EmsiPacket, OwnPacketByteForByte) {
  ConfigureTestSystem();
  PortSettings com{};
  com.dataBits = 8;
  // The text is escaped before it is framed, so length and CRC count the escaped form. 00A0 is
  // 160, the characters from "{EMSI}" to the last brace, with \5C and \E4 as three each.
  std::string packet =
      EmsiDatPacket(EmsiEscape(EmsiBody(SessionPassword(kCalled), EmsiLinkCodes(&com, gConfig.mail))));
  EXPECT_EQ(packet,
            "**EMSI_DAT00A0{EMSI}{2:240/5 2:240/6.1 1:100/1}{Secret}{8N1,PUA}{ZAP,ZMO,ARC}{0}{Orba}"
            "{1.0/tam Rev:16}{0}{IDENT}{[Back\\5CSlash BBS][Berlin][J\\E4ger][49-30-1234][9600][CM,XA]}5E53\r");
}

TEST(EmsiPacket, NoPasswordLeavesTheFieldEmpty) {
  ConfigureTestSystem();
  std::string body = EmsiBody(SessionPassword({2, 5020, 1, 0}), "8N1,PUA");
  // The empty pair of braces must stay: fields are known by their position, and without it the
  // link codes would be read as the password.
  EXPECT_NE(body.find(" 1:100/1}{}{8N1,PUA}"), std::string::npos) << body;
}

TEST(EmsiPacket, LinkCodes) {
  struct Case {
    bool isdn;
    uint8_t dataBits, parity, stopBits;
    const char* pickup;
    const char* expected;
  };
  // The expected texts give the mapping: parity 0 to 4 becomes N, O, E, 1, 0, and stop bits 0, 1,
  // 2 become 1, X, 2, so {8, 3, 0} gives "811". A pick-up code that is unknown or empty becomes
  // NPU, and a null port, used for ISDN, gives 8N1.
  const Case cases[] = {
      {false, 8, 0, 0, "PUA", "8N1,PUA"}, {false, 7, 2, 2, "PUP", "7E2,PUP"}, {false, 7, 1, 1, "NPU", "7OX,NPU"},
      {false, 8, 3, 0, "xyz", "811,NPU"}, {false, 8, 4, 0, "", "801,NPU"},    {true, 0, 0, 0, "PUA", "8N1,PUA"},
  };
  for (const Case& c : cases) {
    PortSettings com{};
    com.dataBits = c.dataBits;
    com.parity = c.parity;
    com.stopBits = c.stopBits;
    Mail mail{};
    std::strcpy(mail.pickup, c.pickup);
    EXPECT_EQ(EmsiLinkCodes(c.isdn ? nullptr : &com, mail), c.expected) << c.expected;
  }
}

// The form in which a received sequence is checked: without the leading asterisks and the carriage
// return. The CRC digits are in lower case, and further fields follow the IDENT data.
constexpr char kIfcicoPacket[] =
    "EMSI_DAT00C2{EMSI}{2:5020/999@fidonet}{secret}{8N1,RH1}{ZAP,ZMO,ARC,XMA}{FE}{ifcico}{2.14-tx8.10}{1}"
    "{IDENT}{[Test Station][Moscow][Test Sysop][7-095-555-1234][33600][CM,XA]}{TRX#}{[5F3A1B2C]}{TZUTC}{[0300]}"
    "88e9";

TEST(EmsiPacket, CheckAcceptsEitherCaseOfCrcDigitsAndRejectsABadOne) {
  // The check changes its argument, so it needs a writable copy.
  std::string lower = kIfcicoPacket;
  EXPECT_TRUE(CheckEmsiPacket(lower));
  EXPECT_EQ(lower.substr(lower.size() - 4), "88E9");
  EXPECT_NE(lower.find("{IFCICO}"), std::string::npos) << "the text is upper-cased";

  std::string garbled = kIfcicoPacket;
  // Byte 20 is the first colon of the address; flipping its lowest bit makes it a semicolon.
  garbled[20] ^= 0x01;
  EXPECT_FALSE(CheckEmsiPacket(garbled));
  // Three characters cannot even hold the four CRC digits, so the check has to refuse before it
  // looks for them.
  std::string tooShort = "EMS";
  EXPECT_FALSE(CheckEmsiPacket(tooShort));
}

TEST(EmsiPacket, DecodesEscapes) {
  // An escape takes exactly two hex digits, so \5CB is a backslash and a plain B; a doubled
  // backslash becomes one.
  EXPECT_EQ(DecodeEmsiEscapes("A\\5CB\\\\C"), "A\\B\\C");
  EXPECT_EQ(DecodeEmsiEscapes("\\E4\\e4"), "\xE4\xE4");
  EXPECT_EQ(DecodeEmsiEscapes("\\7B"), "{");
  // A backslash before anything else stands for itself.
  EXPECT_EQ(DecodeEmsiEscapes("\\Q\\4"), "\\Q\\4");
  EXPECT_EQ(DecodeEmsiEscapes("\\"), "\\");
}

TEST(EmsiPacket, ReadsWhatIfcicoSends) {
  std::string text = kIfcicoPacket;
  ASSERT_TRUE(CheckEmsiPacket(text));
  HandshakeWork work{};
  // Decoding follows the check because the CRC covers the escaped text.
  ReadEmsiFields(DecodeEmsiEscapes(text), &work);
  EXPECT_STREQ(work.emsiAddresses, "2:5020/999@FIDONET");
  EXPECT_STREQ(work.emsiPassword, "SECRET");
  EXPECT_STREQ(work.emsiLinkCodes, "8N1,RH1");
  EXPECT_STREQ(work.emsiCompatibility, "ZAP,ZMO,ARC,XMA");
  EXPECT_STREQ(work.emsiProductCode, "FE");
  EXPECT_STREQ(work.emsiMailerName, "IFCICO");
  EXPECT_STREQ(work.emsiMailerVersion, "2.14-TX8.10");
  EXPECT_STREQ(work.emsiMailerSerial, "1");
  EXPECT_STREQ(work.identSystem, "TEST STATION");
  EXPECT_STREQ(work.identCity, "MOSCOW");
  EXPECT_STREQ(work.identSysop, "TEST SYSOP");
  EXPECT_STREQ(work.identPhone, "7-095-555-1234");
  // 33600 is above 32767, so the rate is compared as an unsigned 16-bit value.
  EXPECT_EQ(static_cast<uint16_t>(work.identBaud), 33600);
  EXPECT_STREQ(work.identFlags, "CM,XA");

  HandshakeResult result{};
  FillResultFromEmsi(work, &result);
  EXPECT_EQ(result.protocolKind, PROTOCOL_EMSI);
  EXPECT_EQ(result.remoteAddress.zone, 2);
  EXPECT_EQ(result.remoteAddress.net, 5020);
  EXPECT_EQ(result.remoteAddress.node, 999);
  EXPECT_EQ(result.remoteAddress.point, 0);
  // A net of 0 marks the end of the aka list, here at once, since the remote gave one address.
  EXPECT_EQ(result.remoteAkas[0].net, 0);
  EXPECT_STREQ(result.remoteMailer, "IFCICO");
  EXPECT_STREQ(result.remoteVersion, "2.14-TX8.10");
  EXPECT_STREQ(result.remoteSysop, "TEST SYSOP");
  EXPECT_EQ(static_cast<uint16_t>(result.remoteBaud), 33600);
  EXPECT_EQ(result.transferCaps, CAPS_ZEDZAP);
}

TEST(EmsiPacket, FieldsAreCutToTheirWidthAndMissingOnesStayEmpty) {
  HandshakeWork work{};
  std::string longName(120, 'N');
  // The zeros stand where length and CRC belong: ReadEmsiFields examines neither and leaves that
  // to CheckEmsiPacket.
  ReadEmsiFields("EMSI_DAT0000{EMSI}{1:2/3}{}{8N1,PUA,XYZ}{ZMO}{0}{" + longName + "}{1}{2}0000", &work);
  // Cut text keeps its terminator: the mailer name holds 49 characters, the link codes 7.
  EXPECT_EQ(std::strlen(work.emsiMailerName), 49u);
  EXPECT_STREQ(work.emsiLinkCodes, "8N1,PUA");
  EXPECT_STREQ(work.identSysop, "");
  EXPECT_EQ(work.identBaud, 0);

  HandshakeResult result{};
  // Old content shows that a field the remote left out is emptied, not skipped.
  std::memset(result.remoteSysop, 'x', sizeof result.remoteSysop);
  FillResultFromEmsi(work, &result);
  EXPECT_STREQ(result.remoteSysop, "");
  EXPECT_EQ(result.remoteBaud, 0);
  EXPECT_EQ(result.transferCaps, CAPS_ZEDZIP);
}

// An escaped brace is a plain brace by the time fields are read, so it
// delimits; a field without its closing brace is not read.
TEST(EmsiPacket, DecodedBracesDelimitFields) {
  // Decoded, this ends in {1:2/3}{PW}{LINK. The last field never closes, so the link codes keep
  // what was there before.
  std::string text = "EMSI_DAT0000{EMSI}{1:2/3\\7D{PW}\\7BLINK";
  HandshakeWork work{};
  std::strcpy(work.emsiLinkCodes, "KEPT");
  ReadEmsiFields(DecodeEmsiEscapes(text), &work);
  EXPECT_STREQ(work.emsiAddresses, "1:2/3");
  EXPECT_STREQ(work.emsiPassword, "PW");
  EXPECT_STREQ(work.emsiLinkCodes, "KEPT");
}

// A remote's names are logged and shown: escaped line ends and terminal
// sequences must not make a line of their own or reach a terminal.
TEST(EmsiPacket, TextsFromTheRemoteStayOnOneLine) {
  std::string text = EmsiDatPacket(
      "{EMSI}{2:5020/999}{}{8N1}{ZAP}{FE}{Mail\\1B]0;owned\\07er}{1.0\\0A}{1}{IDENT}"
      "{[X\\0D\\0A18.12.2026 21:00:00 forged\\1B[2J][City\\7F][Sys\\00op][7\\09][300][CM\\0D]}");
  text = text.substr(2, text.size() - 3);  // as received: without "**" and the CR
  ASSERT_TRUE(CheckEmsiPacket(text));
  HandshakeWork work{};
  ReadEmsiFields(DecodeEmsiEscapes(text), &work);
  ASSERT_NE(std::string(work.identSystem).find('\n'), std::string::npos) << "the fixture decodes to a line end";
  HandshakeResult emsi{};
  // ReadEmsiFields leaves control characters in place; they become underscores only here, one for
  // each, so CR and LF give two.
  FillResultFromEmsi(work, &emsi);
  EXPECT_STREQ(emsi.remoteSystem, "X__18.12.2026 21:00:00 FORGED_[2J");
  EXPECT_STREQ(emsi.remoteCity, "CITY_");
  EXPECT_STREQ(emsi.remoteSysop, "SYS");  // a zero byte ends the field
  EXPECT_STREQ(emsi.remotePhone, "7_");
  EXPECT_STREQ(emsi.remoteFlags, "CM_");
  EXPECT_STREQ(emsi.remoteMailer, "MAIL_]0;OWNED_ER");
  EXPECT_STREQ(emsi.remoteVersion, "1.0_");

  HelloPacket hello{};
  // The 31 bytes take in the terminator; the six of the sysop name do not, and the zeroed packet
  // supplies it.
  std::memcpy(hello.systemName, "BBS\r\n01.01.2026 00:00:00 x\x1b[2J", 31);
  std::memcpy(hello.sysopName, "Joe\x1b\x7f\xe4", 6);
  HandshakeResult wazoo{};
  FillResultFromHello(hello, &wazoo);
  EXPECT_STREQ(wazoo.remoteSystem, "BBS__01.01.2026 00:00:00 x_[2J");
  EXPECT_STREQ(wazoo.remoteSysop, "Joe__\xe4");  // a letter of an old code page stays
}

TEST(EmsiPacket, AddressListBecomesMainAddressAndAkas) {
  struct Case {
    const char* list;
    FidoAddress main;
    std::vector<FidoAddress> akas;
  };
  // "2:240" has no node, which becomes 0; a domain is ignored and a double space gives no empty
  // entry.
  const Case cases[] = {
      {"2:240/5", {2, 240, 5, 0}, {}},
      {"2:240/5 2:240/6.1 1:100/1", {2, 240, 5, 0}, {{2, 240, 6, 1}, {1, 100, 1, 0}}},
      {"2:5020/999.3@FIDONET  2:5020/1@FIDONET", {2, 5020, 999, 3}, {{2, 5020, 1, 0}}},
      {"2:240", {2, 240, 0, 0}, {}},
      {"", {0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    HandshakeWork work{};
    std::strcpy(work.emsiAddresses, c.list);
    HandshakeResult result{};
    // Filling the list first proves that the entry with net 0 after the last aka is written, not
    // left over.
    std::memset(result.remoteAkas, 0x7F, sizeof result.remoteAkas);
    FillResultFromEmsi(work, &result);
    EXPECT_EQ(std::memcmp(&result.remoteAddress, &c.main, sizeof c.main), 0) << c.list;
    for (size_t i = 0; i < c.akas.size(); ++i) {
      EXPECT_EQ(std::memcmp(&result.remoteAkas[i], &c.akas[i], sizeof c.akas[i]), 0) << c.list << " aka " << i;
    }
    EXPECT_EQ(result.remoteAkas[c.akas.size()].net, 0) << c.list;
  }
}

TEST(EmsiPacket, AddressListBeyondNineteenAkasIsCut) {
  std::string list = "1:1/1";
  for (int i = 2; i <= 30; ++i) list += " 1:1/" + std::to_string(i);
  HandshakeWork work{};
  std::strcpy(work.emsiAddresses, list.c_str());
  HandshakeResult result{};
  FillResultFromEmsi(work, &result);
  // Of the 30 addresses the first is the main one, so akas 0 to 18 are nodes 2 to 20 and slot 19
  // is the end mark.
  EXPECT_EQ(result.remoteAkas[18].node, 20);
  EXPECT_EQ(result.remoteAkas[19].net, 0);
}

}  // namespace
}  // namespace orba
