// AddFileToEntry on real files in a temporary folder.
#include "mail/add_file.h"

#include "mail_fixture.h"

namespace {

using AddFileTest = MailFolderTest;

// A path is its entry's identity: adding it again must refresh the slot and return the old index,
// not append. The empty third slot at the end shows that nothing was added.
TEST_F(AddFileTest, AddsInOrderAndRefreshesAListedPath) {
  std::string a = MakeFile("A.TXT", "12345");
  std::string b = MakeFile("B.TXT", "1");
  EXPECT_EQ(AddFileToEntry(&entry_, a.c_str(), 0), 0);
  EXPECT_EQ(AddFileToEntry(&entry_, b.c_str(), 5), 1);
  EXPECT_EQ(entry_.files[0].size, 5u);
  EXPECT_EQ(entry_.files[1].flags, 5);

  // The same path again takes its old place: new size, new flags, not sent,
  // and its message numbers stay.
  entry_.files[0].sent = 1;
  entry_.files[0].messages[0] = 12;
  MakeFile("A.TXT", "1234567890");
  EXPECT_EQ(AddFileToEntry(&entry_, a.c_str(), 2), 0);
  EXPECT_EQ(entry_.files[0].size, 10u);
  EXPECT_EQ(entry_.files[0].flags, 2);
  EXPECT_EQ(entry_.files[0].sent, 0);
  EXPECT_EQ(entry_.files[0].messages[0], 12);
  EXPECT_EQ(entry_.files[2].path[0], '\0');
}

TEST_F(AddFileTest, RefusesWhatCannotBeSentAndLeavesTheEntryAlone) {
  std::string a = MakeFile("A.TXT", "x");
  SessionEntry before;
  // Copied byte by byte because memcmp looks at padding too, which a plain assignment need not
  // carry over.
  std::memcpy(&before, &entry_, sizeof before);
  EXPECT_EQ(AddFileToEntry(&entry_, Path("MISSING.TXT").c_str(), 0), -1);
  EXPECT_EQ(AddFileToEntry(&entry_, dir_.c_str(), 0), -1) << "a directory is no file to send";
  EXPECT_EQ(AddFileToEntry(&entry_, "", 0), -1);
  std::string tooLong = dir_ + "/" + std::string(300, 'x');
  EXPECT_EQ(AddFileToEntry(&entry_, tooLong.c_str(), 0), -1) << "a cut path would name another file";
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): `before` is a byte copy, padding too
  EXPECT_EQ(std::memcmp(&before, &entry_, sizeof entry_), 0);

  // The indexes must start at 0, so the refused calls above took no slot. The loop then leaves the
  // list full.
  for (int i = 0; i < kMaxFiles; ++i) {
    std::string p = MakeFile("F" + std::to_string(i), "y");
    ASSERT_EQ(AddFileToEntry(&entry_, p.c_str(), 0), i);
  }
  // A.TXT exists and is not listed yet, so the full list is the only ground left for refusing it.
  EXPECT_EQ(AddFileToEntry(&entry_, a.c_str(), 0), -1) << "the list is full";
  std::string listed = Path("F7");
  EXPECT_EQ(AddFileToEntry(&entry_, listed.c_str(), 0), 7) << "a listed path is refreshed even on a full list";
}

}  // namespace
