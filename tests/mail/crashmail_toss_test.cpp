// The packets the scan builds, read by a tosser that no one here wrote:
// CrashMail tosses them and keeps every message as a stored message, which
// must say what ours said.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/crashmail_peer.h"
#include "scan_fixture.h"

namespace {

class CrashMailTossTest : public ScanFolderTest {
 protected:
  // A missing tosser fails the test instead of skipping it. The settings come after the base SetUp
  // so that they replace its own: we are 2:9999/1, the hub 2:9999/0 has a password, and the routes
  // send all mail to that hub whatever its destination.
  void SetUp() override {
    ScanFolderTest::SetUp();
    ASSERT_TRUE(orba::test::CrashMailPeer::Available()) << "crashmail not installed; scripts/setup.sh installs it";
    gConfig.mySystem.mainAddress = {2, 9999, 1, 0};
    gConfig.mySystem.akas[0] = {};
    gConfig.others = {};
    gConfig.others.passwords[0] = {{2, 9999, 0, 0}, "TOSSPW"};
    Route("ACCEPT-FROM *\nROUTE-FILES 2:9999/0 *\nROUTE-TO 2:9999/0 *\nSEND-TO 2:9999/0\n");
  }

  // What a reader takes from a stored message.
  struct Seen {
    std::string from, to, subject, date, text;
    std::string destination, origin;
    uint16_t attribute;
  };
  static Seen SeenIn(const std::string& bytes) {
    StoredMessage m;
    // A gtest ASSERT needs a function that returns void, so a message that cannot be parsed is
    // only recorded as a failure here and the function goes on.
    EXPECT_TRUE(ParseStoredMessage(bytes, &m));
    FidoAddress to, from;
    MessageAddresses(m, 2, &to, &from);
    const StoredHeader& h = m.header;
    return {std::string(orba::FieldText(h.fromUserName)), std::string(orba::FieldText(h.toUserName)),
            std::string(orba::FieldText(h.subject)),      std::string(orba::FieldText(h.dateTime)),
            std::string(m.text),                          FormatAddressWithPoint(to),
            FormatAddressWithPoint(from),                 h.attribute};
  }
};

// The way of a message: stored in our folder, noted in `ours`, scanned into a packet, tossed by
// CrashMail and read back with the same SeenIn. The subject is the key on both sides, because the
// file numbers need not survive; every message here therefore needs a subject of its own.
TEST_F(CrashMailTossTest, EveryMessageComesOutAsWeWroteIt) {
  // The tosser's own stored messages, unsent again, and some of ours.
  std::map<std::string, Seen> ours;
  for (int n = 2; n <= 5; ++n) {
    std::string bytes =
        MailFolderTest::Read(std::string(ORBA_TEST_DATA) + "/msg/crashmail/netmail/" + std::to_string(n) + ".msg");
    ASSERT_GT(bytes.size(), kStoredHeaderSize);
    bytes[kStoredAttributeOffset] = static_cast<char>(bytes[kStoredAttributeOffset] & ~MSG_SENT);
    MakeFile("netmail/" + std::to_string(n) + ".msg", bytes);
    // Noted after the Sent bit is cleared, so the expected attribute is that of the message the
    // scan finds.
    ours[SeenIn(bytes).subject] = SeenIn(bytes);
  }
  TestMessage toPoint;
  toPoint.origin = {2, 9999, 1, 0};
  toPoint.destination = {2, 9998, 4, 2};
  toPoint.subject = "To a point";
  toPoint.body = std::string(100, 'x') + "\r" + std::string(98, 'y') + "\r";  // 200 bytes of text
  toPoint.extraKludges = "\x01MSGID: 2:9999/1 12345678\r";
  TestMessage fromPoint;
  fromPoint.origin = {2, 9999, 1, 3};
  fromPoint.destination = {1, 1, 1, 0};
  fromPoint.subject = "From a point, to another zone";
  fromPoint.from = "Point Sysop";
  // The numbers lie beyond 2 to 5, so no message above is overwritten. `ours` is filled from the
  // stored file, so both sides of the comparison have been through the same parser.
  for (const auto& [n, m] : {std::pair{10, toPoint}, std::pair{11, fromPoint}}) {
    std::string path = Store(std::to_string(n) + ".msg", m);
    ours[m.subject] = SeenIn(MailFolderTest::Read(path));
  }

  ASSERT_EQ(ScanNetmail(hooks_), 1) << LogText();
  SessionEntry* hub = EntryFor({2, 9999, 0, 0});
  ASSERT_NE(hub, nullptr) << LogText();
  ASSERT_EQ(hub->files[1].path[0], '\0') << "one packet for the hub";
  std::filesystem::create_directories(Path("toss"));
  // The tosser gets a copy in a folder of its own, so the packet in the hub's entry stays where it
  // is.
  std::filesystem::copy_file(hub->files[0].path, Path("toss/") + std::filesystem::path(hub->files[0].path).filename().string());

  orba::test::CrashMailPeer peer(dir_);
  // The tosser plays the hub: its address comes first, ours second, and the password must be the
  // one SetUp set for 2:9999/0.
  peer.Configure("2:9999/0", "2:9999/1", "TOSSPW");
  ASSERT_EQ(peer.Toss(Path("toss")), 0);
  std::vector<std::string> tossed = peer.Netmail();
  ASSERT_EQ(tossed.size(), ours.size()) << peer.Log();
  for (const std::string& path : tossed) {
    Seen theirs = SeenIn(MailFolderTest::Read(path));
    SCOPED_TRACE(theirs.subject);
    // This has to stop the test before the lookup below, since operator[] would add an empty
    // message for an unknown subject and compare against that. The attribute is compared last
    // under two masks: the Sent bit is ignored on the tosser's side, and the bits of
    // kPackedAttributeClear are taken out of ours.
    ASSERT_EQ(ours.count(theirs.subject), 1u);
    const Seen& mine = ours[theirs.subject];
    EXPECT_EQ(theirs.from, mine.from);
    EXPECT_EQ(theirs.to, mine.to);
    EXPECT_EQ(theirs.date, mine.date);
    EXPECT_EQ(theirs.destination, mine.destination);
    EXPECT_EQ(theirs.origin, mine.origin);
    EXPECT_EQ(theirs.text, mine.text) << "kludges included";
    // The tosser marks what it imports as sent; what travels is ours.
    EXPECT_EQ(theirs.attribute & ~MSG_SENT, mine.attribute & ~kPackedAttributeClear);
  }
  EXPECT_EQ(peer.Log().find("Wrong password"), std::string::npos) << peer.Log();
}

}  // namespace
