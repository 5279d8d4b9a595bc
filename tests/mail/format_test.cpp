// The stored-message reader, the kludge search, the packed-message and
// packet-header writers: against messages and packets that an independent
// tosser wrote, and against small hand-made texts for the edges.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "mail/packet_format.h"
#include "mail/stored_message.h"
#include "support/message_maker.h"
#include "packet_reader.h"

namespace {

// Checks the mail formats from two sides. Sample files are read whole, parsed and packed again,
// and the result must equal bytes that another program wrote; hand-made texts go behind a valid
// stored header, so a test varies only the text or the attribute. Packed messages are then taken
// apart by the mailtest reader rather than by the code that wrote them. A sample that cannot be
// opened reads as an empty string, which is shorter than a header, so the test stops at its first
// ASSERT.
std::string ReadData(const std::string& name) {
  std::ifstream in(std::string(ORBA_TEST_DATA) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A stored message with the given text (taken as it stands).
std::string StoredBytes(std::string_view text, uint16_t attribute = 0) {
  // The text is appended with no zero added, so the caller decides whether the message ends with a
  // terminator, with stale bytes or with neither.
  return orba::test::StoredHeaderBytes("From", "To", "Subject", attribute).append(text);
}

TEST(PackedMessage, IsByteIdenticalToTheIndependentPackets) {
  // The tosser wrote each stored message from the packet beside it; with
  // Sent cleared (as before sending) our packing gives the same bytes.
  const std::pair<const char*, const char*> pairs[] = {{"2.msg", "24fcb600.pkt"},
                                                       {"3.msg", "24fcb700.pkt"},
                                                       {"4.msg", "24fcba00.pkt"},
                                                       {"5.msg", "24fcc500.pkt"}};
  for (const auto& [msgName, pktName] : pairs) {
    SCOPED_TRACE(msgName);
    std::string bytes = ReadData(std::string("msg/crashmail/netmail/") + msgName);
    mailtest::ReadPacket packet;
    ASSERT_TRUE(mailtest::ReadPacketBytes(ReadData(std::string("pkt/crashwrite/") + pktName), &packet));
    // The comparison below looks at messages[0] only, so the packet must hold exactly one message.
    ASSERT_EQ(packet.messages.size(), 1u);
    StoredMessage message;
    ASSERT_TRUE(ParseStoredMessage(bytes, &message));
    // Without Sent in the sample, clearing it below would change nothing and the premise of the
    // test would be false.
    ASSERT_TRUE(message.header.attribute & MSG_SENT);
    message.header.attribute &= static_cast<uint16_t>(~MSG_SENT);
    std::string packed;
    AppendPackedMessage(message, &packed);
    EXPECT_EQ(packed, packet.messages[0]);
  }
}

TEST(PackedMessage, TextEndsAtItsFirstZeroAndGetsExactlyOne) {
  // Literals with a zero inside need an explicit length, because a string_view made from a plain
  // literal would stop at that zero. "Hello\r", the zero, "stale bytes" and the last zero make 6 +
  // 1 + 11 + 1 = 19.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {std::string_view("Hello\r\0", 7), "Hello\r"},                // already ends with a zero
      {std::string_view("Hello\r\0stale bytes\0", 19), "Hello\r"},  // stale bytes behind the zero
      {"Hello\r\x1A", "Hello\r"},                                   // a DOS end-of-file mark
      {std::string_view("Hi\r\0\x1A", 5), "Hi\r"},
  };
  for (const auto& [text, expected] : cases) {
    // PrintToString escapes the zeros and control characters, so the trace shows the whole text.
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    std::string bytes = StoredBytes(text);
    StoredMessage message;
    ASSERT_TRUE(ParseStoredMessage(bytes, &message));
    std::string packed;
    AppendPackedMessage(message, &packed);
    mailtest::PackedFields f = mailtest::Fields(packed);
    EXPECT_EQ(f.to, "To");
    EXPECT_EQ(f.from, "From");
    EXPECT_EQ(f.subject, "Subject");
    EXPECT_EQ(f.text, expected);
    // Seven 16-bit words take 14 bytes and the date 20; "To", "From" and "Subject" take 3, 5 and 8
    // with their zeros. An empty text thus gives 51 bytes, and "Hello\r" gives 57.
    EXPECT_EQ(packed.size(), 14 + 20 + 3 + 5 + 8 + expected.size() + 1) << "one zero after the text, nothing more";
  }
  StoredMessage message;
  // One byte less than a full header must be refused; a message with a header and no text is
  // accepted, as the empty case above shows.
  EXPECT_FALSE(ParseStoredMessage(std::string(kStoredHeaderSize - 1, 'x'), &message));
}

TEST(PackedMessage, AttributeKeepsOnlyWhatTravels) {
  // With all 16 bits set, each bit that packing lets through shows up in the result, so the
  // expected value is the complete mask.
  std::string bytes = StoredBytes("", 0xFFFF);
  StoredMessage message;
  ASSERT_TRUE(ParseStoredMessage(bytes, &message));
  std::string packed;
  AppendPackedMessage(message, &packed);
  EXPECT_EQ(mailtest::Fields(packed).attribute, MSG_PRIVATE | MSG_CRASH | MSG_FILE_ATTACHED | 0x0400 |
                                                    MSG_RETURN_RECEIPT_REQUEST | MSG_IS_RETURN_RECEIPT |
                                                    MSG_AUDIT_REQUEST);
}

TEST(Kludges, FoundAtTheStartOfALineOnly) {
  const std::string longValue(200, 'K');
  // "\x01" and "FLAGS" are separate literals because a hex escape takes every hex digit that
  // follows: "\x01F" would be the single character 0x1F.
  const std::string text = std::string("\x01INTL 2:9998/3 2:9999/1\r\n\x01" "FLAGS KFS TFS\r") +
                           "Text with \x01TOPT 9 inside\r\x01TOPT 7\r\x01TOPT 8\r\x01LONG " + longValue + "\r";
  struct Case {
    const char* name;
    int found;
    std::string value;
  };
  // The limit counts the whole line. In LONG, the \x01, the four letters and the blank take 6
  // characters, which leaves kKludgeLineLimit - 6 of the 200 K's.
  const Case cases[] = {
      {"INTL", 1, " 2:9998/3 2:9999/1"},
      {"FLAGS", 1, " KFS TFS"},  // after a line feed
      {"TOPT", 1, " 7"},         // the first line wins; not the one inside a text line
      {"FMPT", 0, ""},
      {"LONG", 1, " " + longValue.substr(0, kKludgeLineLimit - 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with junk to show that a search without a result empties the value, as FMPT expects.
    std::string value = "junk";
    EXPECT_EQ(FindKludge(text, c.name, &value), c.found);
    EXPECT_EQ(value, c.value);
  }
  // A text line longer than the limit does not turn into a kludge line.
  std::string value;
  // The \x01 stands exactly one limit behind the line's start. A search that went on after a cut
  // line as if a new one began there would find TOPT here.
  EXPECT_EQ(FindKludge(std::string(kKludgeLineLimit, 'a') + "\x01TOPT 3\r", "TOPT", &value), 0);
}

TEST(Kludges, GiveTheMessageAddresses) {
  StoredMessage message;
  std::string sample = ReadData("msg/crashmail/netmail/2.msg");
  ASSERT_TRUE(ParseStoredMessage(sample, &message));
  FidoAddress to, from;
  // The own zone passed here, 5, differs from both zones expected below, so those can only come
  // from the message and not from the fallback.
  MessageAddresses(message, 5, &to, &from);
  EXPECT_EQ((std::vector<int>{to.zone, to.net, to.node, to.point}), (std::vector<int>{1, 9998, 2, 0}));
  EXPECT_EQ((std::vector<int>{from.zone, from.net, from.node, from.point}), (std::vector<int>{2, 9999, 1, 5}));

  // Without INTL, or with one that does not read, both zones are the own zone.
  for (std::string_view text : {"\x01TOPT 4\rHello\r", "\x01INTL 1:2\x01TOPT 4\r", "\x01INTL 99999:1/1 1:1/1\r\x01TOPT 4\r"}) {
    std::string bytes = StoredBytes(text);
    ASSERT_TRUE(ParseStoredMessage(bytes, &message));
    // Net and node are set in the header, where they must come from when INTL gives none: with own
    // zone 3 the destination becomes 3:240/5.
    message.header.destNet = 240;
    message.header.destNode = 5;
    MessageAddresses(message, 3, &to, &from);
    EXPECT_EQ((std::vector<int>{to.zone, to.net, to.node, from.zone}), (std::vector<int>{3, 240, 5, 3})) << text;
  }
  // The addresses still hold the result for the last text: its TOPT counts although its INTL does
  // not read, and with no FMPT the origin has point 0.
  EXPECT_EQ(to.point, 4);
  EXPECT_EQ(from.point, 0);
}

TEST(PacketHeader, HasTheFieldsOfAnIndependentPacket) {
  mailtest::ReadPacket theirs;
  ASSERT_TRUE(mailtest::ReadPacketBytes(ReadData("pkt/ftn-packet-perl/46926700.pkt"), &theirs));
  const PacketHeader& t = theirs.header;
  std::tm when{};
  // tm_year counts from 1900, so 2012 is stored as 112. The month goes over unchanged, since the
  // packet counts months from 0 as tm_mon does.
  when.tm_year = 2012 - 1900;
  when.tm_mon = t.month;
  when.tm_mday = t.day;
  when.tm_hour = t.hour;
  when.tm_min = t.minute;
  when.tm_sec = t.second;
  PacketHeader ours = MakePacketHeader({{1, 99, 100, 0}, {1, 99, 200, 0}, 0, "PassWord"}, when);
  EXPECT_EQ(std::string(ours.password, 8), std::string(t.password, 8)) << "eight characters, no terminator";
  // The initializer list needs one common member type, so it can hold only fields of the same
  // type. Password, auxNet and product data are checked on their own around the loop.
  for (auto field : {&PacketHeader::origNode, &PacketHeader::destNode, &PacketHeader::year, &PacketHeader::month,
                     &PacketHeader::day, &PacketHeader::hour, &PacketHeader::minute, &PacketHeader::second,
                     &PacketHeader::packetType, &PacketHeader::origNet, &PacketHeader::destNet,
                     &PacketHeader::qOrigZone, &PacketHeader::qDestZone, &PacketHeader::capabilityCopy,
                     &PacketHeader::capabilityWord, &PacketHeader::origZone, &PacketHeader::destZone,
                     &PacketHeader::origPoint, &PacketHeader::destPoint}) {
    EXPECT_EQ(ours.*field, t.*field);
  }
  EXPECT_EQ(ours.auxNet, 99);
  EXPECT_EQ(std::string(ours.productData, 4), "ORBA");

  PacketHeader shortPassword = MakePacketHeader({{2, 240, 5, 1}, {2, 240, 1, 0}, 9600, "abc"}, when);
  // The length 8 is needed on both sides: the unused bytes of the field must be zeros, and a
  // string built without a length would end after "abc".
  EXPECT_EQ(std::string(shortPassword.password, 8), std::string("abc\0\0\0\0\0", 8));
  EXPECT_EQ(shortPassword.origPoint, 1);
  EXPECT_EQ(shortPassword.baud, 9600);
}

TEST(PacketHeader, NameCarriesDayTimeProductAndHundredths) {
  std::tm t{};
  t.tm_mday = 7;
  t.tm_hour = 0;
  t.tm_min = 12;
  t.tm_sec = 34;
  // The name is two digits of day, four hex digits of hour * minute * second, and two digits of
  // hundredths. In hour 0 the product is 0 whatever the minute and second.
  EXPECT_EQ(PacketName("/out/", t, 5), "/out/07000005.PKT");
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  // 23*59*59 is 0x138BF: the name stays 8.3, so tossers take the packet.
  EXPECT_EQ(PacketName("", t, 99), "3138BF99.PKT");
  t.tm_hour = 22;
  t.tm_min = 57;
  t.tm_sec = 54;
  // Here the cut leaves 0x0884, which must keep its leading zero to fill four digits.
  EXPECT_EQ(PacketName("", t, 0), "31088400.PKT");  // 67716 = 0x10884
}

}  // namespace
