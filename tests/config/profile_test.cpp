// ReadProfile and WriteProfile: the keys, the values under them, and what
// reading does with missing keys, COM port entries and the chain.
#include <algorithm>
#include <cstring>

#include "config/profile.h"
#include "config/profile_store.h"
#include "platform/log.h"
#include "test_files.h"

namespace {

// With a null key name the Prf calls give the names of the keys under "Orba" as one block, in
// which a zero byte ends a name and an empty name ends the list. The size is asked for first, so
// the buffer fits the block.
std::vector<std::string> KeysOf(const std::string& file) {
  HINI ini = PrfOpenProfile(file.c_str());
  // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
  // function that has a result.
  EXPECT_NE(ini, nullptr);
  ULONG size = 0;
  EXPECT_TRUE(PrfQueryProfileSize(ini, "Orba", nullptr, &size));
  std::vector<char> list(size);
  EXPECT_TRUE(PrfQueryProfileData(ini, "Orba", nullptr, list.data(), &size));
  EXPECT_TRUE(PrfCloseProfile(ini));
  std::vector<std::string> keys;
  // For the names MySystem and Others, at goes 0, 9, 16 and stops there on the zero byte of the
  // empty name. The size is tested before the byte, so an empty block is not indexed.
  for (size_t at = 0; at < list.size() && list[at];) {
    keys.emplace_back(list.data() + at);
    at += keys.back().size() + 1;
  }
  return keys;
}

// A missing key is no failure here: the size query returns false and the result stays empty.
// PresParamsOnlyWhenSaved relies on that to show that a key is gone.
std::vector<uint8_t> ValueOf(const std::string& file, const char* key) {
  HINI ini = PrfOpenProfile(file.c_str());
  ULONG size = 0;
  std::vector<uint8_t> value;
  if (PrfQueryProfileSize(ini, "Orba", key, &size)) {
    value.resize(size);
    EXPECT_TRUE(PrfQueryProfileData(ini, "Orba", key, value.data(), &size));
  }
  EXPECT_TRUE(PrfCloseProfile(ini));
  return value;
}

// Compares the whole object, including bytes behind a text's terminator that a field by field
// check would pass over. Only for flat records: on a vector it would compare the pointers and not
// the elements.
template <typename T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool IsZero(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

// Writes the keys of a profile one by one, to make files that WriteProfile
// would not make.
struct RawProfile {
  // Nothing closes ini when the object goes out of scope, so a test has to call Close() before it
  // reads the file back.
  explicit RawProfile(const std::string& file) : ini(PrfCreateProfile(file.c_str())) {}
  // The argument's type decides the length of the stored value. That is why the counts are written
  // as uint16_t(2): a plain 2 would store the four bytes of an int.
  template <typename T>
  RawProfile& Put(const char* key, const T& value) {
    EXPECT_TRUE(PrfWriteProfileData(ini, "Orba", key, &value, sizeof value));
    return *this;
  }
  // Separate from Put, since sizeof a vector is the size of the vector object and not of the bytes
  // it holds.
  RawProfile& PutBytes(const char* key, const std::vector<uint8_t>& bytes) {
    EXPECT_TRUE(PrfWriteProfileData(ini, "Orba", key, bytes.data(), ULONG(bytes.size())));
    return *this;
  }
  void Close() { EXPECT_TRUE(PrfCloseProfile(ini)); }
  HINI ini;
};

// ReadProfile and WriteProfile work on the global gConfig, so it is cleared on both sides of a
// test and no test sees values left by another. googletest builds a new fixture per test, which
// gives each its own folder.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { gConfig.Clear(); }
  void TearDown() override { gConfig.Clear(); }
  // Only builds the name; the file exists once a test has written it.
  std::string File() const { return folder.File("ORBA.INI"); }
  TempDir folder;
};

TEST_F(ProfileTest, FirstStartWithoutAFile) {
  // The store starts full, so the zeros below show that a failed read clears it and does not
  // merely leave it alone.
  gConfig = SampleConfig();
  EXPECT_FALSE(ReadProfile(File().c_str()));
  EXPECT_TRUE(IsZero(&gConfig.mySystem, sizeof gConfig.mySystem));
  EXPECT_TRUE(IsZero(&gConfig.others, sizeof gConfig.others));
  EXPECT_TRUE(IsZero(&gConfig.mail, sizeof gConfig.mail));
  EXPECT_TRUE(gConfig.comPorts.empty() && gConfig.isdnPorts.empty());
  EXPECT_TRUE(gConfig.modems.empty() && gConfig.isdnProfiles.empty());
  EXPECT_TRUE(IsZero(&gConfig.mainWinSwp, sizeof gConfig.mainWinSwp));
  // An empty chain is held as a buffer of 100 zero bytes, not as an empty vector.
  EXPECT_EQ(gConfig.presParams, std::vector<uint8_t>(100, 0));
  EXPECT_FALSE(std::filesystem::exists(File())) << "reading creates no file";
}

TEST_F(ProfileTest, WriteThenReadGivesTheStoreBack) {
  const ConfigStore sample = SampleConfig();
  gConfig = sample;
  ASSERT_TRUE(WriteProfile(File().c_str()));
  // Compares the order as well as the names: a table's count, such as A_COMPort, stands before the
  // table itself.
  EXPECT_EQ(KeysOf(File()), (std::vector<std::string>{"MySystem", "Others", "Paths", "Mail", "Launch", "A_COMPort",
                                                       "COMPort", "A_ISDNPort", "ISDNPort", "A_Modem", "Modem",
                                                       "A_ISDN", "ISDN", "MainWinSWP", "PresParams"}));
  // A table is one value with its entries back to back: the sample has two COM ports and one
  // modem.
  EXPECT_EQ(ValueOf(File(), "COMPort").size(), 2 * sizeof(PortEntry));
  EXPECT_EQ(ValueOf(File(), "Modem").size(), sizeof(ModemProfile));

  // Cleared first, so what is compared below can only have come from the file.
  gConfig.Clear();
  ASSERT_TRUE(ReadProfile(File().c_str()));
  // The sample sets sysop[20] behind the end of "Anna Sysop", so a copy that stopped at the
  // terminator would fail here.
  EXPECT_TRUE(SameBytes(gConfig.mySystem, sample.mySystem)) << "bytes after a terminator are kept";
  EXPECT_TRUE(SameBytes(gConfig.others, sample.others));
  EXPECT_TRUE(SameBytes(gConfig.paths, sample.paths));
  EXPECT_TRUE(SameBytes(gConfig.mail, sample.mail));
  EXPECT_TRUE(SameBytes(gConfig.launch, sample.launch));
  ASSERT_EQ(gConfig.comPorts.size(), 2u);
  EXPECT_TRUE(SameBytes(gConfig.comPorts[1], sample.comPorts[1]));
  EXPECT_EQ(gConfig.comPorts[0].handle, 7u) << "run-time fields are stored as they stood";
  ASSERT_EQ(gConfig.isdnPorts.size(), 1u);
  EXPECT_TRUE(SameBytes(gConfig.isdnPorts[0], sample.isdnPorts[0]));
  ASSERT_EQ(gConfig.modems.size(), 1u);
  EXPECT_TRUE(SameBytes(gConfig.modems[0], sample.modems[0]));
  ASSERT_EQ(gConfig.isdnProfiles.size(), 1u);
  EXPECT_TRUE(SameBytes(gConfig.isdnProfiles[0], sample.isdnProfiles[0]));
  EXPECT_TRUE(SameBytes(gConfig.mainWinSwp, sample.mainWinSwp));
  // The chain is stored without what lay behind its end; the buffer read
  // back is exactly the stored value.
  EXPECT_EQ(gConfig.presParams, (std::vector<uint8_t>{10, 0, 6, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ProfileTest, SavingTwiceGivesTheSameFile) {
  gConfig = SampleConfig();
  std::string second = folder.File("SECOND.INI");
  ASSERT_TRUE(WriteProfile(File().c_str()));
  ASSERT_TRUE(WriteProfile(second.c_str()));
  // The two saves start from the same store, so equal files mean that nothing varying, such as
  // uninitialised memory, gets into the output.
  EXPECT_EQ(ReadBytes(File()), ReadBytes(second));
  // Read and saved again, a profile stays as it was.
  ASSERT_TRUE(ReadProfile(File().c_str()));
  // Only the second file is overwritten; the first still holds the save made before the read. They
  // can match because the sample's ports already have the line values that reading sets, and
  // because the shortened chain is stored just like the 100-byte buffer it came from.
  ASSERT_TRUE(WriteProfile(second.c_str()));
  EXPECT_EQ(ReadBytes(File()), ReadBytes(second));
}

TEST_F(ProfileTest, ComPortsComeBackWithTheFixedLineValues) {
  gConfig = SampleConfig();
  // Six line settings get values that differ from those ReadProfile sets, so a value left as
  // stored would show. The reference points into gConfig.comPorts and is not to be used after the
  // read, which refills that table.
  PortSettings& line = gConfig.comPorts[0].settings;
  line.usWriteTimeout = 100;
  line.usReadTimeout = 200;
  line.bErrorReplacementChar = '?';
  line.bBreakReplacementChar = '!';
  line.bXONChar = 1;
  line.bXOFFChar = 2;
  // A copy, taken before the read overwrites gConfig.
  PortEntry stored = gConfig.comPorts[0];
  ASSERT_TRUE(WriteProfile(File().c_str()));
  ASSERT_TRUE(ReadProfile(File().c_str()));
  const PortEntry& read = gConfig.comPorts[0];
  // The unary plus makes a temporary int, so EXPECT_EQ binds its reference to that and not to the
  // field inside the record.
  EXPECT_EQ(+read.settings.usWriteTimeout, 6000);
  EXPECT_EQ(+read.settings.usReadTimeout, 0);
  EXPECT_EQ(read.settings.bErrorReplacementChar, 0);
  EXPECT_EQ(read.settings.bBreakReplacementChar, 0);
  EXPECT_EQ(read.settings.bXONChar, 0x11);
  EXPECT_EQ(read.settings.bXOFFChar, 0x13);
  // Everything else as stored.
  stored.settings = read.settings;
  // stored.settings has just been taken from the port read, so this compares what lies outside the
  // settings, such as device, handle and state.
  EXPECT_TRUE(SameBytes(read, stored));
  // A setting that is not among the six fixed ones keeps its stored value.
  EXPECT_EQ(read.settings.fbFlowReplace, 0xA0);

  // The tool's view shows what is stored.
  ConfigStore asStored;
  // With false as the last argument the line values are not replaced. The result goes to a local
  // store, which leaves gConfig and the reference read as they are.
  ASSERT_TRUE(ReadConfig(File().c_str(), asStored, false));
  EXPECT_EQ(+asStored.comPorts[0].settings.usWriteTimeout, 100);
  EXPECT_EQ(asStored.comPorts[0].settings.bXOFFChar, 2);
}

// A profile that stops early: what was read stays, the rest is zero.
TEST_F(ProfileTest, MissingKeysStopTheReading) {
  const ConfigStore sample = SampleConfig();
  struct Case {
    const char* what;
    bool withComPorts;  // write "COMPort" after "A_COMPort" = 2
    bool withMail;
  };
  // Both files hold valid keys after the gap. Those must not be picked up: reading ends at the
  // first missing key and does not skip it.
  for (const Case& c : {Case{"no COMPort under A_COMPort = 2", false, true}, Case{"no Mail", true, false}}) {
    SCOPED_TRACE(c.what);
    RawProfile raw(File());
    raw.Put("MySystem", sample.mySystem).Put("Others", sample.others).Put("Paths", sample.paths);
    if (c.withMail) raw.Put("Mail", sample.mail);
    raw.Put("Launch", sample.launch).Put("A_COMPort", uint16_t(2));
    // Filler that is not zero. It is written only in the case without Mail, where reading stops
    // before the ports and the table has to stay empty.
    if (c.withComPorts) raw.PutBytes("COMPort", std::vector<uint8_t>(128, 0x55));
    raw.Put("A_ISDNPort", uint16_t(1)).Put("ISDNPort", sample.isdnPorts[0]).Put("A_Modem", uint16_t(0));
    raw.Put("A_ISDN", uint16_t(0)).Put("MainWinSWP", sample.mainWinSwp);
    raw.Close();

    // Filled again in each round, so that zeros below come from ReadProfile and not from the round
    // before.
    gConfig = sample;
    EXPECT_FALSE(ReadProfile(File().c_str()));
    EXPECT_TRUE(SameBytes(gConfig.paths, sample.paths));
    // ISDNPort is in the file with a count of 1, but it stands behind the gap in both cases.
    EXPECT_TRUE(gConfig.isdnPorts.empty());
    EXPECT_TRUE(IsZero(&gConfig.mainWinSwp, sizeof gConfig.mainWinSwp));
    if (c.withMail) {
      EXPECT_TRUE(SameBytes(gConfig.launch, sample.launch));
      // The count was read before COMPort was found missing, so the table already has its two
      // entries.
      ASSERT_EQ(gConfig.comPorts.size(), 2u);
      EXPECT_TRUE(IsZero(gConfig.comPorts.data(), 2 * sizeof(PortEntry))) << "zeroed, no fixed values";
    } else {
      EXPECT_TRUE(IsZero(&gConfig.mail, sizeof gConfig.mail));
      // Launch is stored in this file too; it stays zero because Mail is read before it.
      EXPECT_TRUE(IsZero(&gConfig.launch, sizeof gConfig.launch));
      EXPECT_TRUE(gConfig.comPorts.empty());
    }
  }
}

TEST_F(ProfileTest, PresParamsOnlyWhenSaved) {
  const ConfigStore sample = SampleConfig();
  // Stored chain, option on: read into a buffer of exactly its size.
  gConfig = sample;
  ASSERT_TRUE(WriteProfile(File().c_str()));
  ASSERT_TRUE(ReadProfile(File().c_str()));
  // Ten bytes of the one record plus the two zero bytes that end the chain, against the 100 bytes
  // of an empty buffer.
  EXPECT_EQ(gConfig.presParams.size(), 12u);

  // Option off in the file: the stored chain is ignored ...
  {
    Mail mail = sample.mail;
    mail.savePresParams = 0;
    RawProfile raw(File());
    raw.Put("MySystem", sample.mySystem).Put("Others", sample.others).Put("Paths", sample.paths);
    raw.Put("Mail", mail).Put("Launch", sample.launch);
    // With a count of zero the table's own key may be absent: the read below succeeds without
    // COMPort, ISDNPort, Modem or ISDN.
    for (const char* count : {"A_COMPort", "A_ISDNPort", "A_Modem", "A_ISDN"}) raw.Put(count, uint16_t(0));
    // The chain is well formed, so only the option in Mail can be the reason that it is not used.
    raw.Put("MainWinSWP", sample.mainWinSwp).PutBytes("PresParams", {10, 0, 6, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    raw.Close();
  }
  ASSERT_TRUE(ReadProfile(File().c_str()));
  EXPECT_EQ(gConfig.presParams, std::vector<uint8_t>(100, 0));
  // ... and gone after the next save.
  ASSERT_TRUE(WriteProfile(File().c_str()));
  EXPECT_TRUE(ValueOf(File(), "PresParams").empty());
  // PresParams is written last, so without it the list ends with MainWinSWP.
  EXPECT_EQ(KeysOf(File()).back(), "MainWinSWP");

  // Option on with nothing in the chain: two zero bytes.
  gConfig.mail.savePresParams = 1;
  ASSERT_TRUE(WriteProfile(File().c_str()));
  // gConfig.presParams still holds the 100 zero bytes from the last read; saving cuts them to the
  // end mark alone.
  EXPECT_EQ(ValueOf(File(), "PresParams"), (std::vector<uint8_t>{0, 0}));
}

// A chain whose record does not add up (its parameter bytes claim more than
// the record holds) is not used; the profile tool still shows what is stored.
TEST_F(ProfileTest, ADamagedPresParamsValueIsDropped) {
  gConfig = SampleConfig();
  // The record length 14 leads to the zero word at byte 14, so the chain is sound as a chain.
  // Inside the record the parameters start at offset 6 with the length 9, but only 4 bytes follow
  // before the record ends.
  gConfig.presParams = {14, 0, 6, 0, 1, 0, 9, 0, 0, 0, 1, 2, 3, 4, 0, 0};
  // Saving follows the record lengths only, so the value goes into the file in full: 14 + 2 = 16
  // bytes.
  ASSERT_TRUE(WriteProfile(File().c_str()));
  // The read as a whole still succeeds; a chain that does not add up costs the chain alone.
  ASSERT_TRUE(ReadProfile(File().c_str()));
  EXPECT_EQ(gConfig.presParams, std::vector<uint8_t>(100, 0));
  ConfigStore shown;
  ASSERT_TRUE(ReadConfig(File().c_str(), shown, /*forUse=*/false));
  EXPECT_EQ(shown.presParams.size(), 16u);
}

TEST(StoredPresParams, TheWalkStaysInTheBuffer) {
  struct Case {
    const char* what;
    std::vector<uint8_t> buffer, stored;
  };
  // A record starts with its length, low byte first, and a length of zero ends the chain. In
  // "record runs past the buffer" the first record takes bytes 0 to 3; the next claims 200 where 3
  // are left, so it is dropped and two zeros are added. Two whole records without an end keep
  // their 8 bytes and get the zeros as well, 10 in all.
  const Case cases[] = {
      {"empty buffer", {}, {0, 0}},
      {"empty chain", std::vector<uint8_t>(100, 0), {0, 0}},
      {"one record, stale bytes behind", {4, 0, 9, 9, 0, 0, 7, 7}, {4, 0, 9, 9, 0, 0}},
      {"no end in the buffer", {4, 0, 9, 9, 4, 0, 8, 8}, {4, 0, 9, 9, 4, 0, 8, 8, 0, 0}},
      {"record runs past the buffer", {4, 0, 9, 9, 200, 0, 1}, {4, 0, 9, 9, 0, 0}},
      {"odd byte at the end", {4, 0, 9, 9, 5}, {4, 0, 9, 9, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(StoredPresParams(c.buffer), c.stored) << c.what;
}

TEST_F(ProfileTest, WritingReplacesTheWholeFile) {
  {
    RawProfile raw(File());
    raw.Put("OldLayoutKey", uint32_t(1));
    // Written through raw.ini directly, because Put writes under "Orba" only.
    EXPECT_TRUE(PrfWriteProfileData(raw.ini, "OtherApp", "Key", "x", 1));
    raw.Close();
  }
  gConfig = SampleConfig();
  ASSERT_TRUE(WriteProfile(File().c_str()));
  std::vector<std::string> keys = KeysOf(File());
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "OldLayoutKey"), 0);
  HINI ini = PrfOpenProfile(File().c_str());
  ULONG size = 0;
  // An application that is not the program's own goes too: saving does not merge into the old
  // file.
  EXPECT_FALSE(PrfQueryProfileSize(ini, "OtherApp", "Key", &size));
  EXPECT_TRUE(PrfCloseProfile(ini));
}

TEST_F(ProfileTest, TablesLargerThanAValueAreNotWritten) {
  gConfig = SampleConfig();
  ASSERT_TRUE(WriteProfile(File().c_str()));
  std::vector<uint8_t> before = ReadBytes(File());
  // One entry above the limit. resize adds zeroed entries; their content does not matter, only the
  // size of the table.
  gConfig.modems.resize(MaxTableEntries<ModemProfile>() + 1);
  std::string problem;
  // WriteConfig is called here because it hands the reason back as a string.
  EXPECT_FALSE(WriteConfig(File().c_str(), gConfig, &problem));
  EXPECT_NE(problem.find("at most 89"), std::string::npos) << problem;
  // The table is refused before the old profile is touched, so a failed save does not cost the
  // user the last good one.
  EXPECT_EQ(ReadBytes(File()), before);
  // Exactly at the limit the table is still written and read back whole.
  gConfig.modems.resize(MaxTableEntries<ModemProfile>());
  EXPECT_TRUE(WriteProfile(File().c_str()));
  ASSERT_TRUE(ReadProfile(File().c_str()));
  EXPECT_EQ(gConfig.modems.size(), 89u);

  // A count above what a value can hold is taken as the most it can hold,
  // so the store read can always be saved again.
  {
    const ConfigStore sample = SampleConfig();
    RawProfile raw(File());
    raw.Put("MySystem", sample.mySystem).Put("Others", sample.others).Put("Paths", sample.paths);
    raw.Put("Mail", sample.mail).Put("Launch", sample.launch);
    raw.Put("A_COMPort", uint16_t(0)).Put("A_ISDNPort", uint16_t(0)).Put("A_Modem", uint16_t(60000));
    // The value is far shorter than the count claims. Its bytes fill the first entry and the other
    // 88 stay zero, as the checks on modems[0] and modems[1] show.
    raw.PutBytes("Modem", std::vector<uint8_t>(736, 'm'));
    raw.Put("A_ISDN", uint16_t(0)).Put("MainWinSWP", sample.mainWinSwp);
    raw.Close();
  }
  ASSERT_TRUE(ReadProfile(File().c_str()));
  ASSERT_EQ(gConfig.modems.size(), 89u);
  EXPECT_EQ(gConfig.modems[0].init[79], 'm');
  EXPECT_EQ(gConfig.modems[1].init[0], 0);
  EXPECT_TRUE(WriteProfile(File().c_str()));
}

// Start-up names the profile relative to the current folder.
TEST_F(ProfileTest, RelativeNameIsInTheCurrentFolder) {
  // The current folder belongs to the whole process. It is put back before the checks, so that
  // neither they nor later tests depend on it.
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  gConfig = SampleConfig();
  bool written = WriteProfile("ORBA.INI");
  gConfig.Clear();
  bool read = ReadProfile("ORBA.INI");
  std::filesystem::current_path(before);
  EXPECT_TRUE(written);
  EXPECT_TRUE(read);
  EXPECT_EQ(gConfig.mySystem.baud, 33600);
  EXPECT_TRUE(std::filesystem::exists(File()));
}

// The program's save says when it fails: an error box, logged, with why;
// the same for a table too large for the profile.
TEST_F(ProfileTest, AFailedSaveIsReportedInABoxAndTheLog) {
  std::vector<std::string> boxes, lines;
  // Presenter and sink hold references to the local vectors, so both have to be removed before
  // this function returns.
  orba::SetErrorBoxPresenter([&](const char* text) {
    boxes.push_back(text);
    return 0;
  });
  orba::SetLogSink([&](const char* line) { lines.push_back(line); });
  gConfig = SampleConfig();
  EXPECT_FALSE(WriteProfile(folder.File("no/such/folder/ORBA.INI").c_str()));
  gConfig.modems.resize(MaxTableEntries<ModemProfile>() + 1);
  EXPECT_FALSE(WriteProfile(File().c_str()));
  // Removed ahead of the ASSERT lines, which leave the function at once when they fail.
  orba::SetErrorBoxPresenter(nullptr);
  orba::SetLogSink(nullptr);
  ASSERT_EQ(boxes.size(), 2u);
  // rfind with position 0 can match only at the start, so this asks whether the text begins with
  // the prefix. The reason after the colon is left open.
  EXPECT_EQ(boxes[0].rfind("Settings not saved to " + folder.File("no/such/folder/ORBA.INI") + ": ", 0), 0u)
      << boxes[0];
  EXPECT_NE(boxes[1].find("at most 89"), std::string::npos) << boxes[1];
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("Error: Settings not saved to"), std::string::npos) << lines[1];
  // The save that was refused for its table size did not create the file either.
  EXPECT_FALSE(std::filesystem::exists(File()));
}

}  // namespace
