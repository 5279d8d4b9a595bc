// The fixed pages' rules without windows: how records are shown and read
// back, the AKA and session-password list commands, and the path checks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/fixed_text.h"
#include "settings/fixed_pages.h"
#include "settings/page_text.h"
#include "support/temp_dir.h"

using namespace orba::settings;
namespace fs = std::filesystem;

namespace {

// Exercises the conversions between stored records and the text pages shown for them, and the
// commands that edit the lists on those pages. A record goes through a ToPage function, its page
// is edited as strings, and a PageTo function writes it back into a record, where cut, sorted or
// completed values show up. The list commands work on the page alone and take a default address,
// often kMain, to fill in the parts a user leaves out. The path tests hand in their own existence
// check, so some use a real directory tree and others no disk at all.
constexpr FidoAddress kMain{2, 2426, 1, 0};

struct ScanCase {
  const char* text;
  // Parts converted from the left up to the first mismatch. "2/3" gives 1, because a slash stands
  // where the colon is expected, and the other three parts keep their 9.
  int read;
  FidoAddress expected;  // starting from 9:9/9.9
};

class ScanAddressTest : public ::testing::TestWithParam<ScanCase> {};

// Starting from 9:9/9.9 makes untouched parts visible: a 9 in the result was left alone, not read.
TEST_P(ScanAddressTest, ReplacesWhatTheTextGives) {
  const ScanCase& c = GetParam();
  FidoAddress a{9, 9, 9, 9};
  EXPECT_EQ(ScanAddress(c.text, &a), c.read) << c.text;
  EXPECT_EQ(AddressText(a), AddressText(c.expected)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ScanAddressTest,
    ::testing::Values(ScanCase{"2:2426/1.5", 4, {2, 2426, 1, 5}},
                      // The main address typed without its point keeps the old point.
                      ScanCase{"2:2426/1", 3, {2, 2426, 1, 9}}, ScanCase{"-1:-1/-1.-1", 4, {-1, -1, -1, -1}},
                      ScanCase{" 2: 3/ 4. 5", 4, {2, 3, 4, 5}}, ScanCase{"2/3", 1, {2, 9, 9, 9}},
                      ScanCase{"", 0, {9, 9, 9, 9}}, ScanCase{"x:1/2.3", 0, {9, 9, 9, 9}},
                      // 16-bit wrap as a short conversion gives.
                      ScanCase{"65537:1/1.0", 4, {1, 1, 1, 0}}));

// akas[2] stays zero from the initializer, and its net of 0 ends the list. The entry at index 3 is
// therefore leftover data that a page must not show and a save must clear.
MySystem FilledMySystem() {
  MySystem r{};
  r.mainAddress = {2, 2426, 1, 7};
  r.akas[0] = {2, 2426, 9, 0};
  r.akas[1] = {2, 2426, 10, 0};
  r.akas[3] = {3, 3, 3, 3};  // behind the end of the list
  orba::CopyText(r.sysop, "Sam Sysop");
  orba::CopyText(r.flags, "CM,XA,V34");
  r.baud = 33600;
  return r;
}

// The record lists node 9 before node 10, but the page sorts as text, where "1" comes before "9".
// Saving stores that sorted order, so the two AKAs change places in the record.
TEST(MySystemPage, ShowsAndReadsBackTheRecord) {
  MySystem r = FilledMySystem();
  MySystemPage p = MySystemToPage(r);
  EXPECT_EQ(p.mainAddress, "2:2426/1.7");
  EXPECT_EQ(p.baud, "33600");
  EXPECT_EQ(p.sysop, "Sam Sysop");
  // Sorted as text, and the list ends at the first AKA with net 0.
  EXPECT_EQ(p.akas, (std::vector<std::string>{"2:2426/10.0", "2:2426/9.0"}));

  p.sysop = std::string(50, 's');
  p.mainAddress = "2:2426/3";
  // Starts as a copy of the old record, because saving merges into what is there: the address
  // typed without a point keeps point 7, and the stale AKA is there to be cleared.
  MySystem back = r;
  PageToMySystem(p, &back);
  EXPECT_EQ(std::string(orba::FieldText(back.sysop)), std::string(kNameLimit, 's'));
  EXPECT_EQ(AddressText(back.mainAddress), "2:2426/3.7");
  EXPECT_EQ(AddressText(back.akas[0]), "2:2426/10.0");
  EXPECT_EQ(AddressText(back.akas[1]), "2:2426/9.0");
  // The unary plus hands the macro a promoted copy instead of a reference to the record's field.
  EXPECT_EQ(+back.akas[2].net, 0);
  EXPECT_EQ(+back.akas[3].net, 0) << "entries past the list are cleared";
}

TEST(MySystemPage, AkaCommands) {
  MySystemPage p;
  // The missing point comes from kMain, so the entry is listed as 2:2426/5.0. Duplicates are found
  // on this completed form, which is why a bare "5" matches it below.
  EXPECT_TRUE(AddAka(&p, "2:2426/5", kMain));
  EXPECT_EQ(p.akas, std::vector<std::string>{"2:2426/5.0"});
  EXPECT_FALSE(AddAka(&p, "2:2426/5", kMain)) << "already listed";
  EXPECT_FALSE(AddAka(&p, "5", kMain)) << "the same address typed short";
  EXPECT_FALSE(DeleteAka(&p, "2:2426/6", kMain));
  EXPECT_TRUE(DeleteAka(&p, "5", kMain));
  EXPECT_TRUE(p.akas.empty());

  // Each number is a different node in kMain's net, so none is refused as a duplicate while the
  // list fills up.
  for (int i = 1; i <= kMaxAkas; ++i) ASSERT_TRUE(AddAka(&p, std::to_string(i), kMain));
  EXPECT_FALSE(AddAka(&p, "99", kMain)) << "no more than the record holds";
}

// A text that holds no address adds, changes and deletes nothing: it would
// stand for the main address itself.
TEST(FixedPages, TextWithoutAnAddressIsRefused) {
  // "2:2426/x" begins with two valid parts and is still refused, so a readable start is not enough
  // for a command.
  for (const char* junk : {"", "   ", "abc", "2:2426/x", "x5", ":/.", "-"}) {
    MySystemPage m;
    // With the main address listed, a junk text wrongly completed to it would find this entry and
    // delete it.
    m.akas = {AddressText(kMain)};
    EXPECT_FALSE(AddAka(&m, junk, kMain)) << '"' << junk << '"';
    EXPECT_FALSE(DeleteAka(&m, junk, kMain)) << '"' << junk << '"';
    EXPECT_EQ(m.akas.size(), 1u) << '"' << junk << '"';
    OthersPage o;
    o.lines = {PasswordLine(AddressText(kMain), "PW")};
    EXPECT_FALSE(AddPassword(&o, junk, "NEW", kMain)) << '"' << junk << '"';
    EXPECT_FALSE(ChangePassword(&o, junk, "NEW", kMain)) << '"' << junk << '"';
    EXPECT_FALSE(DeletePassword(&o, junk, kMain)) << '"' << junk << '"';
    EXPECT_EQ(o.lines, std::vector<std::string>{PasswordLine(AddressText(kMain), "PW")}) << '"' << junk << '"';
  }
  // A star or a number alone is an address.
  OthersPage o;
  // The star becomes -1 and so do the parts after it, instead of being taken from kMain. Blanks
  // around the text are ignored.
  EXPECT_TRUE(AddPassword(&o, " 2:* ", "ANY", kMain));
  EXPECT_EQ(SplitPasswordLine(o.lines[0]).address, "2:-1/-1.-1");
}

// The record is still all zero here, so zone 2 and net 2426 can come only from the page's text.
// The point, which was not typed, stays at the record's 0.
TEST(MySystemPage, DefaultsComeFromTheMainAddressBeingTyped) {
  MySystem r{};
  MySystemPage p = MySystemToPage(r);
  p.mainAddress = "2:2426/1";
  FidoAddress d = DefaultAddress(p, r);
  EXPECT_EQ(AddressText(d), "2:2426/1.0");
  ASSERT_TRUE(AddAka(&p, "7", d));
  EXPECT_EQ(p.akas[0], "2:2426/7.0");
}

// The address is padded with blanks up to kPasswordColumns, and the password starts there. The
// mask is eight stars for the six letters of SECRET, so it does not give away the length, while an
// empty password stays visibly empty.
TEST(OthersPage, LinesHaveTwentyAddressColumns) {
  std::string line = PasswordLine("2:2426/5.0", "SECRET");
  EXPECT_EQ(line.substr(kPasswordColumns), "SECRET");
  EXPECT_EQ(line.substr(0, 10), "2:2426/5.0");
  EXPECT_EQ(line[kPasswordColumns - 1], ' ');
  PasswordLineParts parts = SplitPasswordLine(line);
  EXPECT_EQ(parts.address, "2:2426/5.0");
  EXPECT_EQ(parts.password, "SECRET");
  EXPECT_EQ(SplitPasswordLine(PasswordLine("1:2/3.0", "")).password, "");
  EXPECT_EQ(MaskedPasswordLine(line), PasswordLine("2:2426/5.0", "********"));
  EXPECT_EQ(MaskedPasswordLine(PasswordLine("1:2/3.0", "")), PasswordLine("1:2/3.0", ""));
}

TEST(OthersPage, CommandsFindLinesByTheWholeAddress) {
  OthersPage p;
  // Point "01" is stored as 1, since the line is built from the numbers read and not from the
  // typed text.
  ASSERT_TRUE(AddPassword(&p, "2:2426/5.01", "ONE", kMain));
  // A prefix of a listed address is another node.
  ASSERT_TRUE(AddPassword(&p, "2:2426/5", "TWO", kMain));
  ASSERT_TRUE(AddPassword(&p, "12:2426/5", "TWELVE", kMain));
  EXPECT_FALSE(AddPassword(&p, "5", "AGAIN", kMain)) << "2:2426/5.0 is listed";
  // Text order again: "12:" sorts before "2:", although zone 12 is the higher number.
  EXPECT_EQ(p.lines, (std::vector<std::string>{PasswordLine("12:2426/5.0", "TWELVE"), PasswordLine("2:2426/5.0", "TWO"),
                                               PasswordLine("2:2426/5.1", "ONE")}));

  ASSERT_TRUE(ChangePassword(&p, "2:2426/5.0", "NEW", kMain));
  EXPECT_EQ(p.lines[1], PasswordLine("2:2426/5.0", "NEW"));
  EXPECT_FALSE(ChangePassword(&p, "2:2426/77", "X", kMain));

  // Deleting 2:2426/5.0 leaves 12:2426/5.0, whose text contains it.
  ASSERT_TRUE(DeletePassword(&p, "2:2426/5.0", kMain));
  EXPECT_EQ(p.lines.size(), 2u);
  EXPECT_EQ(SplitPasswordLine(p.lines[0]).address, "12:2426/5.0");
  EXPECT_FALSE(DeletePassword(&p, "", kMain));
  EXPECT_FALSE(DeletePassword(&p, "2:2426/5.0", kMain));
}

TEST(OthersPage, RefusesAddressesThatFillThePasswordColumns) {
  OthersPage p;
  // The typed text has 19 characters, but the point added from kMain makes it
  // "-32000:-32000/-3200.0" with 21, which would run into the password.
  EXPECT_FALSE(AddPassword(&p, "-32000:-32000/-3200", "PW", kMain));
  EXPECT_TRUE(p.lines.empty());
  // Wildcards are addresses too: -1 in every part is still short.
  EXPECT_TRUE(AddPassword(&p, "*", "ANY", kMain));
  EXPECT_EQ(SplitPasswordLine(p.lines[0]).address, "-1:-1/-1.-1");
}

TEST(OthersPage, StoresTheFirstTwentyLinesInListOrder) {
  OthersPage p;
  // Makes 25 lines, for nets 10 to 34. The first twenty end at net 29, hence P29 at index 19.
  for (int i = 10; i < 35; ++i) p.lines.push_back(PasswordLine("2:" + std::to_string(i) + "/1.0", "P" + std::to_string(i)));
  Others r;
  // Filling the record with non-zero bytes shows that saving does not depend on a cleared record.
  std::memset(&r, 0x55, sizeof r);
  PageToOthers(p, &r);
  EXPECT_EQ(AddressText(r.passwords[0].address), "2:10/1.0");
  EXPECT_EQ(std::string(orba::FieldText(r.passwords[19].password)), "P29");
  OthersPage again = OthersToPage(r);
  EXPECT_EQ(again.lines.size(), 20u);
  EXPECT_EQ(again.lines.back(), PasswordLine("2:29/1.0", "P29"));
}

// Paths, with a real directory tree: tmp/in exists, tmp/ROUTE.CFG exists.
class PathsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(root_ + "/in");
    fs::create_directory(root_ + "/logs");
    FILE* f = fopen((root_ + "/ROUTE.CFG").c_str(), "w");
    fclose(f);
  }

  // The log file named here is never created, yet tests expect no warning for it.
  PathsPage AllGood() const {
    return {root_ + "/in/", root_ + "/in/", root_ + "/in/", root_ + "/in/", root_ + "/orba.log", root_ + "/ROUTE.CFG"};
  }
  // Saves into r_ and returns the warnings. The callback notes each path asked about before
  // checking it on disk, so a test can see the exact form that was probed.
  std::vector<std::string> Store(const PathsPage& p) {
    probed_.clear();
    return PageToPaths(p, &r_, [this](const std::string& path) {
      probed_.insert(path);
      return PathExists(path);
    });
  }

  orba::test::TempDir folder_;
  // Must be declared after folder_, since members are initialized in declaration order and this
  // one reads the folder's path.
  const std::string root_ = folder_.Path();
  Paths r_{};
  std::set<std::string> probed_;
};

TEST_F(PathsPageTest, DirectoriesGetTheirSeparatorAndAreCheckedWithADot) {
  PathsPage p = AllGood();
  p.inboundPath = root_ + "/in";
  // An empty directory becomes "/", which exists, so it brings no warning.
  p.netmailPath = "";
  p.tempPath = root_ + "/ROUTE.CFG";  // a file is no directory
  std::vector<std::string> warnings = Store(p);
  EXPECT_EQ(std::string(orba::FieldText(r_.inboundPath)), root_ + "/in/");
  EXPECT_TRUE(probed_.count(root_ + "/in/."));
  EXPECT_EQ(std::string(orba::FieldText(r_.netmailPath)), "/");
  EXPECT_EQ(std::string(orba::FieldText(r_.tempPath)), root_ + "/ROUTE.CFG/") << "kept as entered, with separator";
  EXPECT_EQ(warnings, std::vector<std::string>{"Temp path doesn't exist!"});
}

TEST_F(PathsPageTest, EveryMissingPathWarnsInFieldOrder) {
  std::string gone = root_ + "/gone";
  // The two empty fields differ: an empty log file gets the default name silently, while an empty
  // route file counts as missing.
  std::vector<std::string> warnings = Store({gone, gone, gone, gone, "", ""});
  EXPECT_EQ(warnings, (std::vector<std::string>{"Nodelist path doesn't exist!", "Inbound path doesn't exist!",
                                                "Netmail path doesn't exist!", "Temp path doesn't exist!",
                                                "Routefile doesn't exist!"}));
  EXPECT_EQ(std::string(orba::FieldText(r_.nodelistPath)), gone + "/");
}

struct LogCase {
  const char* typed;     // relative to the test's root, "" for empty
  const char* expected;  // relative to the root
};

// Uses WithParamInterface because the fixture already derives from ::testing::Test, which
// TestWithParam would bring in a second time.
class LogFileTest : public PathsPageTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogFileTest, DirectoryOnlyGetsTheDefaultName) {
  PathsPage p = AllGood();
  std::string typed = GetParam().typed;
  p.logFile = typed.empty() ? "" : root_ + typed;
  EXPECT_TRUE(Store(p).empty());
  std::string expected = GetParam().expected;
  EXPECT_EQ(std::string(orba::FieldText(r_.logFile)), typed.empty() ? expected : root_ + expected);
}

// "/logs" has no trailing slash and is taken for a directory because SetUp created it.
// "/none/my.log" passes without a warning although its directory does not exist.
INSTANTIATE_TEST_SUITE_P(Names, LogFileTest,
                         ::testing::Values(LogCase{"", "ORBA.LOG"}, LogCase{"/logs/", "/logs/ORBA.LOG"},
                                           LogCase{"/logs", "/logs/ORBA.LOG"}, LogCase{"/logs/my.log", "/logs/my.log"},
                                           LogCase{"/none/my.log", "/none/my.log"}));

TEST(PathsPage, DirectoryFieldsKeepRoomForTheSeparator) {
  EXPECT_TRUE(DirectoryTextFits(std::string(58, 'a')));
  EXPECT_TRUE(DirectoryTextFits(std::string(58, 'a') + "/"));
  EXPECT_FALSE(DirectoryTextFits(std::string(59, 'a')));
  // A longer text that got past the field still ends in the separator.
  Paths r{};
  // Of the 59 letters the last one gives way to the separator, so the stored text is again 59
  // characters long.
  PathsPage p{std::string(59, 'a'), "/", "/", "/", "x.log", "/"};
  PageToPaths(p, &r, [](const std::string&) { return true; });
  EXPECT_EQ(std::string(orba::FieldText(r.nodelistPath)), std::string(58, 'a') + "/");
}

TEST(PathsPage, TooLongLogNameWarnsAndKeepsTheText) {
  Paths r{};
  // The directory has 57 characters, and the eight of ORBA.LOG would make 65. The name is not
  // appended and the directory stays as typed.
  std::string dir = "/" + std::string(55, 'd') + "/";
  PathsPage p{"/", "/", "/", "/", dir, "/"};
  std::vector<std::string> warnings = PageToPaths(p, &r, [](const std::string&) { return true; });
  EXPECT_EQ(warnings, std::vector<std::string>{"Logfile name is too long!"});
  EXPECT_EQ(std::string(orba::FieldText(r.logFile)), dir);
}

TEST(MailPage, PickupAndFlags) {
  struct {
    const char* stored;
    Pickup shown;
    const char* saved;
  } cases[] = {{"PUA", Pickup::kAll, "PUA"}, {"PUP", Pickup::kPrimary, "PUP"}, {"NPU", Pickup::kNone, "NPU"},
               {"", Pickup::kNone, "NPU"},   {"pua", Pickup::kNone, "NPU"}};
  // The comparison is case-sensitive, and codes other than PUA and PUP show as kNone. Saving then
  // writes NPU, so an empty or unknown code is replaced in the record.
  for (const auto& c : cases) {
    Mail m{};
    orba::CopyText(m.pickup, c.stored);
    m.dialPoints = 1;
    m.savePresParams = 7;  // any non-zero value is on
    MailPage p = MailToPage(m);
    EXPECT_EQ(p.pickup, c.shown) << c.stored;
    Mail back{};
    PageToMail(p, &back);
    EXPECT_STREQ(back.pickup, c.saved);
    EXPECT_EQ(+back.dialPoints, 1u);
    EXPECT_EQ(+back.savePresParams, 1u);
    EXPECT_EQ(+back.bossRouting, 0u);
  }
}

TEST(LaunchPage, WhenAndTexts) {
  // Values above 2 are shown as 2, and saving stores what is shown: a 9 in the record comes back
  // as 2.
  for (uint8_t when : {0, 1, 2, 9}) {
    Launch l{};
    l.launchWhen = when;
    orba::CopyText(l.program, "/usr/bin/tosser");
    LaunchPage p = LaunchToPage(l);
    EXPECT_EQ(p.when, when > 2 ? 2 : when);
    Launch back{};
    PageToLaunch(p, &back);
    EXPECT_EQ(back.launchWhen, p.when);
    EXPECT_STREQ(back.program, "/usr/bin/tosser");
  }
}

}  // namespace
