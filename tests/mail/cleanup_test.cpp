// CleanUpEntry in both modes on stored messages and files in a temporary
// folder.  The messages are copies of a real stored message from the test
// data, with their attribute word changed where a case needs it.
#include "mail/cleanup.h"

#include <unistd.h>

#include "mail/stored_message.h"

#include "mail_fixture.h"

namespace {

constexpr const char* kSampleMessage = ORBA_TEST_DATA "/msg/crashmail/netmail/2.msg";

// Every stored message in these tests is a copy of `sample_` with another attribute word. The size
// check in SetUp matters because the helpers index into the header without a check of their own.
class CleanUpTest : public MailFolderTest {
 protected:
  void SetUp() override {
    MailFolderTest::SetUp();
    sample_ = Read(kSampleMessage);
    ASSERT_GE(sample_.size(), kStoredHeaderSize) << kSampleMessage;
  }

  // Stores the sample as message `number` with the given attribute word.
  std::string StoreMessage(int number, uint16_t attribute) { return StoreAs(std::to_string(number) + ".MSG", attribute); }
  std::string StoreAs(const std::string& name, uint16_t attribute) {
    std::string bytes = sample_;
    // The attribute word is stored low byte first: 0x0081 becomes the bytes 81 00.
    const char word[2] = {static_cast<char>(attribute & 0xFF), static_cast<char>(attribute >> 8)};
    bytes.replace(kStoredAttributeOffset, 2, word, 2);
    return MakeFile(name, bytes);
  }

  static uint16_t Attribute(const std::string& path) {
    std::string bytes = Read(path);
    // Each byte passes through uint8_t because char may be signed; 0x81 would otherwise widen to a
    // negative number and spoil the high byte.
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[kStoredAttributeOffset]) |
                                 (static_cast<uint8_t>(bytes[kStoredAttributeOffset + 1]) << 8));
  }

  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  std::string sample_;
};

// The packet is sent, so its messages are settled with it: 0x0001 gains the Sent bit 0x0008 and
// becomes 0x0009, while the KillSent message is deleted. The result is 1 here because the entry
// ends up empty; the tests below that leave a file listed expect 0.
TEST_F(CleanUpTest, SentPacketMarksItsMessagesAndLeaves) {
  std::string m12 = StoreMessage(12, 0x0001);  // Private, not yet sent
  std::string m15 = StoreMessage(15, 0x0001);
  std::string killed = StoreMessage(16, 0x0081);  // KillSent
  std::string packet = MakeFile("18123456.PKT", "packet");
  Put(0, packet, 5, 1, {12, 15, 16});

  EXPECT_EQ(CleanUpEntry(&entry_, CLEANUP_SENT), 1);
  EXPECT_EQ(Attribute(m12), 0x0009);
  EXPECT_EQ(Attribute(m15), 0x0009);
  std::string marked = Read(m12);
  std::string expected = sample_;
  // Only the low byte is replaced, so the comparison relies on the sample's own high byte being
  // zero, as StoreMessage writes it.
  expected[kStoredAttributeOffset] = 0x09;
  EXPECT_EQ(marked, expected) << "only the attribute word changes";
  EXPECT_FALSE(Exists(killed));
  EXPECT_FALSE(Exists(packet));
  EXPECT_EQ(entry_.files[0].path[0], '\0');
  EXPECT_TRUE(boxes_.empty());
}

// A message is found by its number, whatever the case of the extension and with leading zeros:
// "0003.Msg" is message 3. Message 4 is a symbolic link, which must be reported and its target
// left unmarked.
TEST_F(CleanUpTest, MessagesAreFoundUnderTheNamesTheyHave) {
  std::string lower = StoreAs("2.msg", 0x0001);  // as Linux tossers write them
  std::string mixed = StoreAs("0003.Msg", 0x0001);
  std::string outside = dir_ + "/elsewhere.msg";
  std::string sampleCopy = StoreAs("elsewhere.msg", 0x0001);
  ASSERT_EQ(symlink(outside.c_str(), Path("4.msg").c_str()), 0);
  Put(0, MakeFile("18123456.PKT", "packet"), 5, 1, {2, 3, 4});

  EXPECT_EQ(CleanUpEntry(&entry_, CLEANUP_SENT), 1);
  EXPECT_EQ(Attribute(lower), 0x0009);
  EXPECT_EQ(Attribute(mixed), 0x0009);
  EXPECT_EQ(Attribute(sampleCopy), 0x0001) << "the Sent bit is never written through a link";
  ASSERT_EQ(boxes_.size(), 1u);
  // rfind with position 0 tests only how the text begins, so whatever follows the first line is
  // left open.
  EXPECT_EQ(boxes_[0].rfind("Cannot open file for cleanup " + Path("4.msg") + "\n", 0), 0u) << boxes_[0];
}

TEST_F(CleanUpTest, AfterSendActionsOfSentFiles) {
  struct Case {
    uint16_t flags;
    bool onDisk;
    size_t size;
  };
  // Flag 2 cuts the file to zero bytes and flag 4 deletes it; with both set, 6, deletion wins.
  // `size` has no meaning where the file is gone. The path leaves the entry in all four cases.
  const Case cases[] = {{0, true, 5}, {2, true, 0}, {4, false, 0}, {6, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    entry_ = {};
    std::string file = MakeFile("USER.DAT", "hello");
    Put(0, file, c.flags, 1);
    EXPECT_EQ(CleanUpEntry(&entry_, CLEANUP_SENT), 1);
    ASSERT_EQ(Exists(file), c.onDisk);
    if (c.onDisk) {
      EXPECT_EQ(std::filesystem::file_size(file), c.size);
    }
    EXPECT_EQ(entry_.files[0].path[0], '\0');
  }
}

TEST_F(CleanUpTest, UnsentFilesStayInOrderWithoutGaps) {
  std::string a = MakeFile("A", "a"), b = MakeFile("B", "b"), c = MakeFile("C", "c"), d = MakeFile("D", "d");
  Put(0, a, 0, 1);
  Put(1, b, 0, 0);
  Put(2, c, 4, 1);
  Put(3, d, 0, 0);
  // The same list with no file sent. C carries the delete flag here too, so the later tests on it
  // show that the flag takes effect only once a file is sent.
  SessionEntry untouched = entry_;
  untouched.files[0].sent = untouched.files[2].sent = 0;

  // Nothing sent: nothing changes.
  SessionEntry noneSent;
  std::memcpy(&noneSent, &untouched, sizeof noneSent);
  EXPECT_EQ(CleanUpEntry(&noneSent, CLEANUP_SENT), 0);
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): `noneSent` is a byte copy, padding too
  EXPECT_EQ(std::memcmp(&noneSent, &untouched, sizeof noneSent), 0);

  // A and C are sent, so B and D move up to slots 0 and 1. A has no flag and stays on disk, C has
  // flag 4 and goes.
  EXPECT_EQ(CleanUpEntry(&entry_, CLEANUP_SENT), 0);
  EXPECT_STREQ(entry_.files[0].path, b.c_str());
  EXPECT_STREQ(entry_.files[1].path, d.c_str());
  EXPECT_EQ(entry_.files[2].path[0], '\0');
  EXPECT_TRUE(Exists(a));
  EXPECT_FALSE(Exists(c));
}

// With 20 slots all in use, no empty slot marks the end. Dropping F2 moves F3 to slot 2 and F19 to
// slot 18, and slot 19 must be cleared or F19 would be listed twice.
TEST_F(CleanUpTest, FullListClosesUpAndEndsEmpty) {
  for (int i = 0; i < kMaxFiles; ++i) Put(i, MakeFile("F" + std::to_string(i), "x"), 0, i == 2 ? 1 : 0);
  EXPECT_EQ(CleanUpEntry(&entry_, CLEANUP_SENT), 0);
  EXPECT_STREQ(entry_.files[2].path, Path("F3").c_str());
  EXPECT_STREQ(entry_.files[18].path, Path("F19").c_str());
  EXPECT_EQ(entry_.files[19].path[0], '\0');
}

// Both files with flags 5 go, the sent packet as well as the unsent request, so here the flags
// decide and not the sent mark. The user's file has flag 4 and is marked sent, yet it keeps its
// place in the list and on disk. Message 12 stays without the Sent bit.
TEST_F(CleanUpTest, DiscardDropsOnlyWhatTheSystemBuiltAndMarksNothing) {
  std::string m12 = StoreMessage(12, 0x0001);
  std::string packet = MakeFile("18123456.PKT", "packet");
  std::string request = MakeFile("00EA0038.REQ", "FILES\r\n");
  std::string user = MakeFile("USER.ZIP", "zip");
  Put(0, packet, 5, 1, {12});
  Put(1, user, 4, 1);
  Put(2, request, 5, 0);

  EXPECT_EQ(CleanUpEntry(&entry_, CLEANUP_DISCARD), 0);
  EXPECT_FALSE(Exists(packet));
  EXPECT_FALSE(Exists(request));
  EXPECT_TRUE(Exists(user)) << "a user's file is not touched on disk";
  EXPECT_EQ(Attribute(m12), 0x0001);
  EXPECT_STREQ(entry_.files[0].path, user.c_str());
  EXPECT_EQ(entry_.files[1].path[0], '\0');
}

// Message 13 was never stored, but 15 after it must still be marked and the next file still
// handled. The boxes come in the order of the work: messages of slot 0 first, then the file of
// slot 1. A file that cannot be opened still leaves the entry, hence the 1.
TEST_F(CleanUpTest, UnopenableFilesAreReportedAndTheRestGoesOn) {
  std::string m15 = StoreMessage(15, 0x0000);
  std::string missingFile = Path("GONE.DAT");
  Put(0, MakeFile("P.PKT", "p"), 5, 1, {13, 15});
  Put(1, missingFile, 2, 1);  // to be cut, but not there

  EXPECT_EQ(CleanUpEntry(&entry_, CLEANUP_SENT), 1);
  EXPECT_EQ(Attribute(m15), MSG_SENT);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].rfind("Cannot open file for cleanup " + Path("13.MSG") + "\n", 0), 0u) << boxes_[0];
  EXPECT_EQ(boxes_[1].rfind("Cannot open file for cleanup " + missingFile + "\n", 0), 0u) << boxes_[1];
  EXPECT_FALSE(Exists(missingFile)) << "the cut must not create the file";
}

}  // namespace
