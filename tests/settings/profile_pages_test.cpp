// The table pages' rules without windows: the profile browser over a page
// that is plain data, the COM port conversions, and the Results and Qualify
// lists of a profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/fixed_text.h"
#include "config/config_store.h"
#include "settings/profile_browser.h"
#include "settings/profile_pages.h"
#include "support/temp_dir.h"

using namespace orba::settings;
namespace fs = std::filesystem;

namespace {

// A browser over ISDN ports whose page is an IsdnPortPage value.
struct IsdnPortBrowser {
  // The functions handed to the browser in Init capture this object's address, so it must stay
  // where it is afterwards.
  std::vector<IsdnPortEntry> table;
  IsdnPortPage page;
  ProfileBrowser browser;

  void Init() {
    // The browser gets the table, a function that shows entry i, one that stores the page into
    // entry i, and one that shows a new entry's values.
    browser.Init({TableOf(&table), [this](size_t i) { page = IsdnPortToPage(table[i]); },
                  [this](size_t i) { PageToIsdnPort(page, &table[i]); },
                  [this] { page = IsdnPortToPage(IsdnPortEntry{}); }});
  }
  void Add(const char* codename) {
    // The page must be set first, because the browser copies it into the new entry.
    page.codename = codename;
    ASSERT_TRUE(browser.Add());
  }
  // Puts a comma behind each codename, so two entries give "A,B," and an empty table gives "".
  std::string Codes() const {
    std::string s;
    for (const auto& e : table) s += std::string(orba::FieldText(e.codename)) + ",";
    return s;
  }
};

TEST(ProfileBrowser, EmptyTableRefusesAllButAdd) {
  IsdnPortBrowser b;
  // Must be overwritten by Init, although there is no entry to load.
  b.page.maxMessages = "left over";
  b.Init();
  EXPECT_EQ(b.browser.Counter(), "0/0");
  EXPECT_EQ(b.page.maxMessages, "0") << "an empty table shows a new entry's values";
  EXPECT_FALSE(b.browser.Next());
  EXPECT_FALSE(b.browser.Previous());
  EXPECT_FALSE(b.browser.Delete());
  b.page.maxMessages = "12";
  b.Add("FIRST");
  EXPECT_EQ(b.browser.Counter(), "1/1");
  EXPECT_EQ(+b.table[0].maxMessages, 12);
  EXPECT_FALSE(b.browser.Next());
  EXPECT_FALSE(b.browser.Previous());
}

// A page whose descriptor has not come yet (the notebook still fills)
// refuses every button and shows no entry.
TEST(ProfileBrowser, BeforeItsDescriptorCameEveryCommandIsRefused) {
  ProfileBrowser browser;
  EXPECT_FALSE(browser.Add());
  EXPECT_FALSE(browser.Next());
  EXPECT_FALSE(browser.Previous());
  EXPECT_FALSE(browser.Delete());
  // There is no result to check: it must simply return, with neither a table nor a page to work
  // on.
  browser.Store();
  EXPECT_EQ(browser.Counter(), "0/0");
}

// A table holds no more entries than one profile value can store.
TEST(ProfileBrowser, AFullTableRefusesAdd) {
  // One entry short of the limit, so the first Add succeeds and the second is refused. The page
  // functions do nothing, as only the counting matters here.
  std::vector<ModemProfile> modems(MaxTableEntries<ModemProfile>() - 1);
  ProfileBrowser browser;
  browser.Init({TableOf(&modems), [](size_t) {}, [](size_t) {}, [] {}});
  EXPECT_TRUE(browser.Add());
  EXPECT_EQ(browser.Counter(), "89/89");
  EXPECT_FALSE(browser.Add());
  EXPECT_EQ(modems.size(), 89u);
  EXPECT_EQ(browser.Counter(), "89/89");
}

TEST(ProfileBrowser, AddCopiesThePageAndLeavesTheShownEntryAlone) {
  IsdnPortBrowser b;
  b.Init();
  b.Add("A");
  b.page.codename = "B";  // edits to entry 1 ...
  b.Add("B");             // ... go into the new entry only
  // "A" in front shows that Add did not store the edited page into the entry shown before.
  EXPECT_EQ(b.Codes(), "A,B,");
  EXPECT_EQ(b.browser.Counter(), "2/2");
}

TEST(ProfileBrowser, StepsStoreWhatWasEditedAndShowTheNeighbour) {
  IsdnPortBrowser b;
  b.Init();
  b.Add("A");
  b.Add("B");
  b.Add("C");
  ASSERT_TRUE(b.browser.Previous());
  EXPECT_EQ(b.page.codename, "B");
  // Never stored explicitly: the step back to "A" has to write it.
  b.page.codename = "B2";
  ASSERT_TRUE(b.browser.Previous());
  EXPECT_EQ(b.page.codename, "A");
  EXPECT_FALSE(b.browser.Previous());
  ASSERT_TRUE(b.browser.Next());
  EXPECT_EQ(b.page.codename, "B2") << "nothing lost when stepping";
  EXPECT_EQ(b.browser.Counter(), "2/3");
  b.page.codename = "B3";
  // Writes the shown entry without moving, as is needed when the user finishes without another
  // step.
  b.browser.Store();
  EXPECT_EQ(b.Codes(), "A,B3,C,");
}

TEST(ProfileBrowser, DeleteShowsTheSuccessorOrThePredecessor) {
  // Each row deletes one of A, B and C. The successor moves into the gap and keeps the position,
  // as in 2/3 to 2/2 showing C. Only the last entry has no successor, so deleting C steps back to
  // B.
  struct Case {
    int shown;
    const char* left;
    const char* page;
    const char* counter;
  } cases[] = {{1, "B,C,", "B", "1/2"}, {2, "A,C,", "C", "2/2"}, {3, "A,B,", "B", "2/2"}};
  for (const Case& c : cases) {
    IsdnPortBrowser b;
    b.Init();
    b.Add("A");
    b.Add("B");
    b.Add("C");
    while (static_cast<int>(b.browser.position()) > c.shown) b.browser.Previous();
    ASSERT_TRUE(b.browser.Delete());
    EXPECT_EQ(b.Codes(), c.left) << c.shown;
    EXPECT_EQ(b.page.codename, c.page) << c.shown;
    EXPECT_EQ(b.browser.Counter(), c.counter) << c.shown;
  }
}

TEST(ProfileBrowser, DeletingTheLastEntryKeepsThePageButStoresItNowhere) {
  IsdnPortBrowser b;
  b.Init();
  b.Add("ONLY");
  ASSERT_TRUE(b.browser.Delete());
  EXPECT_EQ(b.browser.Counter(), "0/0");
  // The text stays on the page for the user, but the position is 0, so Store has no entry to write
  // it to.
  EXPECT_EQ(b.page.codename, "ONLY");
  b.browser.Store();
  EXPECT_TRUE(b.table.empty());
  EXPECT_FALSE(b.browser.Delete());
}

TEST(ProfileBrowser, InitShowsTheFirstEntry) {
  IsdnPortBrowser b;
  b.table.resize(2);
  orba::CopyText(b.table[0].codename, "ISDN1");
  b.Init();
  EXPECT_EQ(b.browser.Counter(), "1/2");
  EXPECT_EQ(b.page.codename, "ISDN1");
}

TEST(ComPortPage, LineSettings) {
  // The first four values go in, the texts are what the page shows for them, and the last four are
  // what storing that page gives. Input and result differ where the page completes a value, such
  // as rate 0 to 2400, or has nothing selected: parity 9 comes back as 4 and stop bits 7 as 1.
  struct Case {
    uint16_t baud;
    uint8_t dataBits, parity, stopBits;
    const char *baudText, *dataText, *parityText, *stopText;
    uint16_t baudBack;
    uint8_t dataBack, parityBack, stopBack;
  } cases[] = {
      {19200, 7, 2, 2, "19200", "7", "E", "2", 19200, 7, 2, 2},
      {0, 0, 0, 0, "2400", "8", "N", "1", 2400, 8, 0, 0},  // a fresh entry shows, and gets, the first choices
      {57600, 8, 3, 1, "57600", "8", "1", "X", 57600, 8, 3, 1},
      {9600, 8, 4, 0, "9600", "8", "0", "1", 9600, 8, 4, 0},
      {9600, 8, 9, 7, "9600", "8", "", "", 9600, 8, 4, 1},  // out of range: nothing selected
  };
  for (const Case& c : cases) {
    PortEntry e{};
    e.settings.baudRate = c.baud;
    e.settings.dataBits = c.dataBits;
    e.settings.parity = c.parity;
    e.settings.stopBits = c.stopBits;
    ComPortPage p = ComPortToPage(e);
    EXPECT_EQ(p.baud, c.baudText);
    EXPECT_EQ(p.dataBits, c.dataText);
    EXPECT_EQ(p.parity, c.parityText);
    EXPECT_EQ(p.stopBits, c.stopText);
    // Starts from zeros, so each value checked below comes from the page and not from the original
    // entry.
    PortEntry back{};
    PageToComPort(p, &back);
    EXPECT_EQ(+back.settings.baudRate, c.baudBack);
    EXPECT_EQ(back.settings.dataBits, c.dataBack);
    EXPECT_EQ(back.settings.parity, c.parityBack);
    EXPECT_EQ(back.settings.stopBits, c.stopBack);
  }
}

TEST(ComPortPage, FlagBytesInHexAndTheRestOfTheControlBlockKept) {
  PortEntry e{};
  NewComPort(&e);
  e.settings.fbCtlHndShake = 0x09;
  ComPortPage p = ComPortToPage(e);
  // Shown with two digits, but a single digit is accepted on the way back, as the next flags show.
  EXPECT_EQ(p.flags[0], "09");
  p.flags[0] = "C8";
  p.flags[1] = "3";
  p.flags[2] = "1";
  p.device = "/dev/ttyUSB0";
  p.codename = std::string(30, 'c');
  // Stored over the same entry, because the timeout and the two characters checked below are not
  // on the page and must be left alone.
  PageToComPort(p, &e);
  EXPECT_EQ(e.settings.fbCtlHndShake, 0xC8);
  EXPECT_EQ(e.settings.fbFlowReplace, 0x03);
  EXPECT_EQ(e.settings.fbTimeout, 0x01);
  EXPECT_EQ(+e.settings.usWriteTimeout, 6000);
  EXPECT_EQ(e.settings.bXONChar, 0x11);
  EXPECT_EQ(e.settings.bXOFFChar, 0x13);
  EXPECT_STREQ(e.device, "/dev/ttyUSB0");
  EXPECT_EQ(std::string(orba::FieldText(e.codename)), std::string(kCodenameLimit, 'c'));
}

TEST(ComPortPage, OffersTheSerialDevicesInNaturalOrderAndTcp) {
  std::vector<std::string> devices;
  {
    // A short relative folder, so the names fit the device field as /dev's do.
    orba::test::TempDir folder(orba::test::EnterDir::kYes);
    fs::create_directory("d");
    // The names without a number behind a known prefix must be left out, and so must tty0 and the
    // one with twelve digits.
    for (const char* name : {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty0", "ttyS", "ttySx", "null", "ttyUSB123456789012"})
      fclose(fopen((std::string("d/") + name).c_str(), "w"));
    devices = SerialDevices("d");
  }
  // Natural order compares the numbers, so ttyS2 comes before ttyS10; text order would turn them
  // round. TCP is put last.
  EXPECT_EQ(devices, (std::vector<std::string>{"d/ttyACM1", "d/ttyS2", "d/ttyS10", "d/ttyUSB0", "TCP"}));
  EXPECT_EQ(SerialDevices("/nonexistent"), std::vector<std::string>{"TCP"});
}

TEST(QualifyPage, ModemTypesAreNumbersModulo256SortedAsText) {
  QualifyPage q;
  EXPECT_TRUE(AddModemType(&q, "300"));
  EXPECT_TRUE(AddModemType(&q, "9"));
  EXPECT_TRUE(AddModemType(&q, "10"));
  // 300 was listed as 300 - 256 = 44, so this one is a repeat.
  EXPECT_FALSE(AddModemType(&q, "44")) << "already listed";
  EXPECT_FALSE(AddModemType(&q, "abc"));
  EXPECT_FALSE(AddModemType(&q, "-3"));
  EXPECT_FALSE(AddModemType(&q, ""));
  EXPECT_EQ(q.modemTypes, (std::vector<std::string>{"10", "44", "9"}));
  // 265 - 256 = 9: deleting reduces the number in the same way as adding.
  EXPECT_TRUE(DeleteModemType(&q, "265")) << "265 is 9";
  EXPECT_FALSE(DeleteModemType(&q, "9"));
  EXPECT_FALSE(DeleteModemType(&q, "x"));
  // Adding refuses a negative number, but one already stored must still be deletable. "256" finds
  // the "0" because 256 modulo 256 is 0.
  q.modemTypes = {"-5", "0"};  // as a stored profile may have them
  EXPECT_TRUE(DeleteModemType(&q, "-5"));
  EXPECT_TRUE(DeleteModemType(&q, "256"));
  EXPECT_TRUE(q.modemTypes.empty());
}

TEST(QualifyPage, PortCodesAndResultsWithCase) {
  QualifyPage q;
  EXPECT_TRUE(AddPortCode(&q, "Modem1"));
  EXPECT_FALSE(AddPortCode(&q, "Modem1"));
  EXPECT_FALSE(AddPortCode(&q, ""));
  EXPECT_FALSE(DeletePortCode(&q, "MODEM1"));
  EXPECT_TRUE(DeletePortCode(&q, "Modem1"));
  // Fills the list with P0 to P4, so the next code is refused for lack of room and not as a
  // repeat.
  for (int i = 0; i < kMaxPortCodes; ++i) ASSERT_TRUE(AddPortCode(&q, "P" + std::to_string(i)));
  EXPECT_FALSE(AddPortCode(&q, "P9")) << "the profile holds five";

  ResultsPage r;
  EXPECT_TRUE(AddResult(&r, kPositive, "CONNECT"));
  EXPECT_TRUE(AddResult(&r, kPositive, "CONNECT")) << "results may repeat";
  EXPECT_TRUE(AddResult(&r, kNegative, "NO CARRIER AT ALL HERE"));
  // The cut counts characters and keeps the blank at the end, which is the fourteenth.
  EXPECT_EQ(r.lists[kNegative][0], "NO CARRIER AT ") << "cut to 14";
  EXPECT_FALSE(AddResult(&r, kIndifferent, ""));
  EXPECT_FALSE(DeleteResult(&r, kPositive, "connect"));
  EXPECT_TRUE(DeleteResult(&r, kPositive, "CONNECT"));
  // Of the two equal entries, one deletion removes just one.
  EXPECT_EQ(r.lists[kPositive].size(), 1u);
}

TEST(ModemPage, ListsRoundTripWithTheirEndMarks) {
  ModemProfile m;
  // Non-zero filler makes it show if a list is read beyond its end mark.
  std::memset(&m, 0x41, sizeof m);  // whatever was there before
  orba::CopyText(m.init, "ATZ");
  orba::CopyText(m.positiveResults[0], "CONNECT");
  m.positiveResults[1][0] = '\0';
  m.negativeResults[0][0] = '\0';
  orba::CopyText(m.otherResults[0], "RING");
  orba::CopyText(m.otherResults[1], "RINGING");
  m.otherResults[2][0] = '\0';
  m.portCodes[0][0] = '\0';
  int16_t types[kModemTypeSlots] = {7, 3, 7, 256};
  std::memcpy(m.modemTypes, types, sizeof types);
  m.dialInterval = -1;

  ModemPage p = ModemToPage(m);
  // The stored -1 is read as an unsigned 16-bit number, and storing the page turns 65535 back into
  // -1.
  EXPECT_EQ(p.dialInterval, "65535");
  EXPECT_EQ(p.results.lists[kPositive], std::vector<std::string>{"CONNECT"});
  EXPECT_TRUE(p.results.lists[kNegative].empty());
  EXPECT_EQ(p.qualify.modemTypes, (std::vector<std::string>{"3", "7"})) << "listed once";

  // The list holds 3 and 7 already, so two fewer are added: 100 to 116, which makes 19 types in
  // all.
  for (int t = 100; t < 100 + kStoredModemTypes - 2; ++t) ASSERT_TRUE(AddModemType(&p.qualify, std::to_string(t)));
  EXPECT_FALSE(AddModemType(&p.qualify, "200")) << "a twentieth type cannot be stored";
  ASSERT_TRUE(AddPortCode(&p.qualify, "COM"));
  PageToModem(p, &m);
  int16_t back[kModemTypeSlots];
  std::memcpy(back, m.modemTypes, sizeof back);
  EXPECT_EQ(back[0], 100);
  // Sorted as text, "100" to "116" fill slots 0 to 16, "3" and "7" follow, and the end mark takes
  // slot 19.
  EXPECT_EQ(back[17], 3);
  EXPECT_EQ(back[18], 7);
  EXPECT_EQ(back[19], kModemTypesEnd);
  EXPECT_EQ(+m.dialInterval, -1);
  EXPECT_STREQ(m.portCodes[0], "COM");
  EXPECT_EQ(m.portCodes[1][0], '\0');
  EXPECT_EQ(m.negativeResults[0][0], '\0');
  EXPECT_STREQ(m.otherResults[1], "RINGING");
  EXPECT_EQ(m.otherResults[2][0], '\0');
}

// The page keeps its numbers in an array, so the test pins some positions to their members: a
// shift by one would store values in the wrong fields.
TEST(IsdnPage, NumbersInFieldOrderAsUnsigned) {
  IsdnProfile e{};
  e.bChannel = 1;
  e.b3Protocol = 4;
  e.dialInterval = -2;
  e.maxRedial = 5;
  e.modemTypes[0] = 256;
  IsdnPage p = IsdnToPage(e);
  EXPECT_EQ(p.numbers[0], "1");
  EXPECT_EQ(p.numbers[10], "4");
  EXPECT_EQ(p.numbers[11], "5");
  // 65536 - 2 = 65534, the unsigned reading of -2.
  EXPECT_EQ(p.numbers[13], "65534");
  p.numbers[6] = "77";
  IsdnProfile back{};
  PageToIsdn(p, &back);
  EXPECT_EQ(+back.b2AddressA, 77);
  EXPECT_EQ(+back.dialInterval, -2);
  EXPECT_EQ(back.modemTypes[0], kModemTypesEnd);
}

// Stepping between two modem profiles stores the lists of the one left.
TEST(ModemPage, SteppingKeepsEachProfilesLists) {
  std::vector<ModemProfile> modems(2);
  // Marks the lists of types as empty, so that the "1" added below is the only one found later.
  for (auto& m : modems) m.modemTypes[0] = kModemTypesEnd;
  ModemPage page;
  ProfileBrowser b;
  // The last function, which would show a new entry's values, is left out: the table starts with
  // two entries and none is deleted.
  b.Init({TableOf(&modems), [&](size_t i) { page = ModemToPage(modems[i]); },
          [&](size_t i) { PageToModem(page, &modems[i]); }, nullptr});
  ASSERT_TRUE(AddResult(&page.results, kPositive, "CONNECT 1"));
  ASSERT_TRUE(AddModemType(&page.qualify, "1"));
  ASSERT_TRUE(b.Next());
  EXPECT_TRUE(page.results.lists[kPositive].empty());
  ASSERT_TRUE(AddResult(&page.results, kPositive, "CONNECT 2"));
  ASSERT_TRUE(b.Previous());
  EXPECT_EQ(page.results.lists[kPositive], std::vector<std::string>{"CONNECT 1"});
  EXPECT_EQ(page.qualify.modemTypes, std::vector<std::string>{"1"});
  // The page shows the first profile again by now, so this text can only have come from Previous
  // storing the second one before it stepped.
  EXPECT_STREQ(modems[1].positiveResults[0], "CONNECT 2");
}

}  // namespace
