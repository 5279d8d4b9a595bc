// The Settings notebook driven as a sysop drives it: typing into its pages,
// clicking its buttons and tabs, closing it; then the records and the
// profile file are compared with what was typed.
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "config/profile.h"
#include "notebook_fixture.h"
#include "platform/fixed_text.h"
#include "settings/fixed_pages.h"
#include "settings/settings_ids.h"

namespace orba::settings::testing {
namespace {

namespace fs = std::filesystem;

std::string Str(const char* field, size_t width) { return std::string(orba::FieldText(field, width)); }
// A macro because sizeof must see the array itself: inside a function taking const char*, a
// char[60] would measure as a pointer.
#define FIELD(f) Str(f, sizeof(f))

// Writes out the four parts in full, so {2, 2426, 5, 0} gives "2:2426/5.0" and a wildcard part
// shows as -1.
std::string Address(const FidoAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." + std::to_string(a.point);
}

// The modem types of a packed profile record.
template <typename Profile>
std::vector<int16_t> ModemTypes(const Profile& profile) {
  std::vector<int16_t> v(kModemTypeSlots);
  // Copied as bytes because a member of a packed record may be misaligned for int16_t. The
  // record's array must be no larger than kModemTypeSlots entries, or the copy would run past the
  // vector.
  std::memcpy(v.data(), profile.modemTypes, sizeof profile.modemTypes);
  return v;
}

// A result list up to its first empty slot.
std::vector<std::string> Texts(const ResultText* list) {
  std::vector<std::string> texts;
  // The index is tested before the slot is read, since a full list has no empty slot to stop at.
  for (int i = 0; i < kMaxResults && list[i][0] != '\0'; ++i) texts.emplace_back(FieldText(list[i]));
  return texts;
}

// The profile file as the next start reads it.
ConfigStore ReadBack() {
  // The name is relative, so this reads the file in the test's scratch folder, the current
  // directory.
  ConfigStore stored;
  stored.Clear();
  EXPECT_TRUE(ReadConfig("ORBA.INI", stored, /*forUse=*/false));
  return stored;
}

// Compares raw memory, so it also catches differences that a text comparison would miss, such as
// bytes left behind a string's terminating zero.
template <typename Record>
bool SameBytes(const Record& a, const Record& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Shows that what was saved equals what is in memory. It does not show that either is what was
// typed, so the tests check gConfig field by field as well.
void ExpectFileHoldsTheRecords() {
  ConfigStore stored = ReadBack();
  EXPECT_TRUE(SameBytes(stored.mySystem, gConfig.mySystem));
  EXPECT_TRUE(SameBytes(stored.others, gConfig.others));
  EXPECT_TRUE(SameBytes(stored.paths, gConfig.paths));
  EXPECT_TRUE(SameBytes(stored.mail, gConfig.mail));
  EXPECT_TRUE(SameBytes(stored.launch, gConfig.launch));
  // The sizes are asserted before the loops because these index gConfig's tables by the stored
  // tables' sizes.
  ASSERT_EQ(stored.comPorts.size(), gConfig.comPorts.size());
  ASSERT_EQ(stored.isdnPorts.size(), gConfig.isdnPorts.size());
  ASSERT_EQ(stored.modems.size(), gConfig.modems.size());
  ASSERT_EQ(stored.isdnProfiles.size(), gConfig.isdnProfiles.size());
  for (size_t i = 0; i < stored.modems.size(); ++i) EXPECT_TRUE(SameBytes(stored.modems[i], gConfig.modems[i]));
  for (size_t i = 0; i < stored.isdnProfiles.size(); ++i)
    EXPECT_TRUE(SameBytes(stored.isdnProfiles[i], gConfig.isdnProfiles[i]));
  for (size_t i = 0; i < stored.comPorts.size(); ++i) EXPECT_TRUE(SameBytes(stored.comPorts[i], gConfig.comPorts[i]));
}

// The order of the steps matters: the main address comes before the short AKA that is completed
// from it, and the Results and Qualify lists come before the ADD that stores them with their
// profile. The checks after RunNotebook look at the records as closing the notebook left them.
TEST_F(NotebookTest, ASysopFillsAFreshProfileThroughEveryPage) {
  // These folders and the route file must exist, or closing would bring up warnings and boxes_
  // would not be empty at the end.
  for (const char* d : {"nodelist", "in", "netmail", "temp", "logs"}) fs::create_directory(dir_ / d);
  std::ofstream(dir_ / "ROUTE.CFG") << "ROUTE-TO 2:2426/0 2:*\n";
  QString root = QString::fromStdString(dir_.string());

  RunNotebook([&](HWND nb) {
    HWND p = Turn(nb, IDD_MYSYSTEM);
    Type(p, ID_SYSOP, "Sam Sysop");
    Type(p, ID_SYSTEM, "Sam's Box");
    Type(p, ID_CITY, "Bern");
    Type(p, ID_PHONE, "41-31-555-1234");
    Type(p, ID_BAUD, "33600x");  // the field takes digits only
    Type(p, ID_FLAGS, "CM,XA,V34");
    Type(p, ID_MAINADR, "2:2426/1");
    // Moving the focus away makes the address field rewrite its text, here from "2:2426/1" to the
    // full form with point 0.
    Field(p, ID_SYSOP)->setFocus();
    EXPECT_EQ(Text(p, ID_MAINADR), "2:2426/1.0") << "shown as it will be stored";
    Type(p, ID_AKAS, "5");  // short: completed from the main address typed above
    Click(p, ID_ADD);
    Type(p, ID_AKAS, "2:2426/5");
    // "2:2426/5" and the completed "5" are both 2:2426/5.0, so the list keeps one of them.
    Click(p, ID_ADD);  // refused: already listed
    Type(p, ID_AKAS, "21:1/100");
    Click(p, ID_ADD);
    // In text order "21:1/100.0" comes first, because '1' sorts before ':' at the second
    // character, although zone 21 is greater than zone 2.
    EXPECT_EQ(Items(p, ID_AKAS), QStringList({"21:1/100.0", "2:2426/5.0"})) << "sorted as text";

    p = Turn(nb, IDD_OTHERS);
    Type(p, ID_NODENR, "2:2426/5");
    Type(p, ID_PASSWORD, "SECRET");
    Click(p, ID_ADD);
    // The asterisk stands for net, node and point together, and each of the three is stored as -1.
    Type(p, ID_NODENR, "1:*");
    Type(p, ID_PASSWORD, "ANY");
    Click(p, ID_ADD);
    EXPECT_EQ(Text(p, ID_NODENR), "") << "a line added empties the fields";
    // The address is padded to 20 columns and followed by eight asterisks whatever the password's
    // length: "ANY" and "SECRET" look alike.
    EXPECT_EQ(Items(p, ID_PASSWORD_LIST), QStringList({"1:-1/-1.-1          ********", "2:2426/5.0          ********"}));

    p = Turn(nb, IDD_PATHS);
    // Typed without a closing slash, while the inbound path has one: both must be stored with
    // exactly one. The log file is given as a folder and gets the name ORBA.LOG.
    Type(p, ID_NODELIST_PATH, root + "/nodelist");
    Type(p, ID_INBOUND_PATH, root + "/in/");
    Type(p, ID_NETMAIL_PATH, root + "/netmail");
    Type(p, ID_TEMP_PATH, root + "/temp");
    Type(p, ID_LOGFILE, root + "/logs/");
    Type(p, ID_ROUTEFILE, root + "/ROUTE.CFG");

    p = Turn(nb, IDD_MAIL);
    Click(p, ID_DIAL_POINTS);
    Click(p, ID_CM_ONLY);
    Click(p, ID_PICKUP_PRIMARY);

    p = Turn(nb, IDD_LAUNCH);
    Type(p, ID_PROGRAM, "/usr/bin/tosser");
    Type(p, ID_ARGUMENTS, "-toss \"in bound\"");
    Click(p, ID_LAUNCH_DATA);

    p = Turn(nb, IDD_COMPORT);
    // The counter reads position/count, so an empty table shows 0/0 and the first ADD makes it
    // 1/1.
    EXPECT_EQ(Text(p, ID_COUNTER), "0/0");
    EXPECT_TRUE(Items(p, ID_DEVICE).contains("TCP"));
    Type(p, ID_DEVICE, "TCP");
    Type(p, ID_BAUDRATE, "19200");
    // These keys go to the box itself, not to an entry field, and pick the entry that begins with
    // them. "E" is stored as parity 2.
    QTest::keyClicks(Item(p, ID_PARITY), "E");
    QTest::keyClicks(Item(p, ID_STOPBITS), "2");
    // The flag fields are read as hexadecimal: "C8" becomes 0xC8, and a single digit such as "3"
    // becomes 0x03.
    Type(p, ID_FLAGS1, "C8");
    Type(p, ID_FLAGS2, "3");
    Type(p, ID_FLAGS3, "1");
    Type(p, ID_CODENAME, "Modem1");
    Click(p, ID_ADD);
    EXPECT_EQ(Text(p, ID_COUNTER), "1/1");
    // A second port from the first: only what is changed differs.
    Type(p, ID_DEVICE, "/dev/ttyUSB0");
    Type(p, ID_CODENAME, "Modem2");
    Click(p, ID_ADD);
    EXPECT_EQ(Text(p, ID_COUNTER), "2/2");

    p = Turn(nb, IDD_ISDNPORT);
    Type(p, ID_MAX_MESSAGES, "10");
    Type(p, ID_MAX_B2_CONNECTIONS, "2");
    Type(p, ID_MAX_B2_BLOCKS, "7");
    Type(p, ID_MAX_B2_BLOCKLEN, "2048");
    Type(p, ID_CODENAME, "ISDN1");
    Click(p, ID_ADD);

    // The profile is spread over three pages: this one, Results and Qualify. No entry exists until
    // ADD is clicked here, after the other two have been filled in.
    p = Turn(nb, IDD_MODEM);
    Type(p, ID_INIT, "ATZ|AT&F1");
    Type(p, ID_DIAL_PREFIX, "ATDT");
    Type(p, ID_MAX_REDIAL, "10");
    Type(p, ID_DIAL_TIMEOUT, "60");
    Type(p, ID_DIAL_INTERVAL, "300");
    HWND r = Turn(nb, IDD_RESULTS);
    // Positive is the list chosen at the start, so this entry needs no radio button. For the other
    // two lists, the button must be clicked before typing, to bring up the right box.
    Type(r, ID_POSITIVE_BOX, "CONNECT");
    Click(r, ID_ADD);
    Click(r, ID_NEGATIVE);
    Type(r, ID_NEGATIVE_BOX, "VOICE");
    Click(r, ID_ADD);
    Click(r, ID_INDIFFERENT);
    Type(r, ID_INDIFFERENT_BOX, "RING");
    Click(r, ID_ADD);
    HWND q = Turn(nb, IDD_MODEM_QUALIFY);
    Type(q, ID_PORTCODES, "Modem1");
    Click(q, ID_ADD_PORTCODE);
    // Types are taken modulo 256, so 300 is listed as 300 - 256 = 44.
    Type(q, ID_MODEMTYPES, "300");
    Click(q, ID_ADD_MODEMTYPE);
    Type(q, ID_MODEMTYPES, "9");
    Click(q, ID_ADD_MODEMTYPE);
    // A new profile starts with the virtual modem's type 100.
    EXPECT_EQ(Items(q, ID_MODEMTYPES), QStringList({"100", "44", "9"}));
    p = Turn(nb, IDD_MODEM);
    // This ADD takes the lists of the Results and Qualify pages along with the fields of this
    // page.
    Click(p, ID_ADD);
    EXPECT_EQ(Text(p, ID_COUNTER), "1/1");

    p = Turn(nb, IDD_ISDN);
    Type(p, ID_B_CHANNEL, "1");
    Type(p, ID_SERVICE, "7");
    Type(p, ID_B2_PROTOCOL, "1");
    Type(p, ID_B2_FRAMES, "2048");
    Type(p, ID_B3_PROTOCOL, "4");
    Type(p, ID_DIAL_TIMEOUT, "30");
    // The ISDN profile has a Qualify page of its own, which is why its id differs from the modem's
    // although the items on it share theirs.
    q = Turn(nb, IDD_ISDN_QUALIFY);
    Type(q, ID_PORTCODES, "ISDN1");
    Click(q, ID_ADD_PORTCODE);
    Type(q, ID_MODEMTYPES, "17");
    Click(q, ID_ADD_MODEMTYPE);
    p = Turn(nb, IDD_ISDN);
    Click(p, ID_ADD);
  });

  const MySystem& m = gConfig.mySystem;
  EXPECT_EQ(FIELD(m.sysop), "Sam Sysop");
  EXPECT_EQ(FIELD(m.systemName), "Sam's Box");
  EXPECT_EQ(FIELD(m.phone), "41-31-555-1234");
  EXPECT_EQ(FIELD(m.flags), "CM,XA,V34");
  // The unary plus makes a copy of the value. EXPECT_EQ takes its arguments by reference, and a
  // reference must not be bound to a member of a packed record.
  EXPECT_EQ(+m.baud, 33600);
  EXPECT_EQ(Address(m.mainAddress), "2:2426/1.0");
  EXPECT_EQ(Address(m.akas[0]), "21:1/100.0");
  EXPECT_EQ(Address(m.akas[1]), "2:2426/5.0");
  // A net of 0 marks a free slot, so this proves that the refused duplicate was not stored as a
  // third address.
  EXPECT_EQ(+m.akas[2].net, 0);

  const Others& o = gConfig.others;
  EXPECT_EQ(Address(o.passwords[0].address), "1:-1/-1.-1");
  EXPECT_EQ(FIELD(o.passwords[0].password), "ANY");
  EXPECT_EQ(Address(o.passwords[1].address), "2:2426/5.0");
  EXPECT_EQ(FIELD(o.passwords[1].password), "SECRET");
  // Two passwords were added, and the slot behind them must still be free.
  EXPECT_EQ(+o.passwords[2].address.net, 0);

  const Paths& paths = gConfig.paths;
  EXPECT_EQ(FIELD(paths.nodelistPath), dir_.string() + "/nodelist/");
  EXPECT_EQ(FIELD(paths.inboundPath), dir_.string() + "/in/");
  EXPECT_EQ(FIELD(paths.logFile), dir_.string() + "/logs/ORBA.LOG");
  EXPECT_EQ(FIELD(paths.routeFile), dir_.string() + "/ROUTE.CFG");
  // The message looks at boxes_[0] only when there is one.
  EXPECT_TRUE(boxes_.empty()) << "every path exists: " << (boxes_.empty() ? "" : boxes_[0].text);

  const Mail& mail = gConfig.mail;
  // Its button was not clicked, so it has to stay off while its neighbours are on.
  EXPECT_EQ(+mail.bossRouting, 0u);
  EXPECT_EQ(+mail.dialPoints, 1u);
  EXPECT_EQ(+mail.cmOnly, 1u);
  EXPECT_STREQ(mail.pickup, "PUP");
  EXPECT_EQ(FIELD(gConfig.launch.arguments), "-toss \"in bound\"");
  EXPECT_EQ(gConfig.launch.launchWhen, 2);

  ASSERT_EQ(gConfig.comPorts.size(), 2u);
  const PortEntry& c1 = gConfig.comPorts[0];
  EXPECT_STREQ(c1.device, "TCP");
  EXPECT_EQ(+c1.settings.baudRate, 19200);
  EXPECT_EQ(c1.settings.dataBits, 8);
  EXPECT_EQ(c1.settings.parity, 2);
  EXPECT_EQ(c1.settings.stopBits, 2);
  EXPECT_EQ(c1.settings.fbCtlHndShake, 0xC8);
  EXPECT_EQ(c1.settings.fbFlowReplace, 0x03);
  EXPECT_EQ(c1.settings.fbTimeout, 0x01);
  // This value was not typed on the page: it comes with a new port and must survive the page being
  // stored.
  EXPECT_EQ(c1.settings.bXONChar, 0x11);
  EXPECT_STREQ(c1.codename, "Modem1");
  EXPECT_STREQ(gConfig.comPorts[1].device, "/dev/ttyUSB0");
  EXPECT_STREQ(gConfig.comPorts[1].codename, "Modem2");
  // The rate was not typed for the second port. ADD copied the page, which still showed the first
  // port's 19200.
  EXPECT_EQ(+gConfig.comPorts[1].settings.baudRate, 19200);

  ASSERT_EQ(gConfig.isdnPorts.size(), 1u);
  EXPECT_EQ(+gConfig.isdnPorts[0].maxB2BlockLen, 2048);
  EXPECT_STREQ(gConfig.isdnPorts[0].codename, "ISDN1");

  ASSERT_EQ(gConfig.modems.size(), 1u);
  const ModemProfile& modem = gConfig.modems[0];
  EXPECT_STREQ(modem.init, "ATZ|AT&F1");
  EXPECT_STREQ(modem.dialPrefix, "ATDT");
  EXPECT_EQ(+modem.dialInterval, 300);
  EXPECT_EQ(+modem.maxRedial, 10);
  // What the sysop added, sorted in among the first values of a new profile.
  EXPECT_EQ(Texts(modem.positiveResults), (std::vector<std::string>{"CONNECT", "CONNECT*"}));
  EXPECT_EQ(Texts(modem.negativeResults),
            (std::vector<std::string>{"BUSY", "ERROR", "NO ANSWER", "NO CARRIER", "NO DIALTONE", "VOICE"}));
  EXPECT_EQ(Texts(modem.otherResults), (std::vector<std::string>{"AT*", "OK", "RING", "RINGING"}));
  EXPECT_STREQ(modem.portCodes[0], "Modem1");
  // "TCP" was not typed either: a new profile starts with it, and it sorts behind "Modem1".
  EXPECT_STREQ(modem.portCodes[1], "TCP");
  EXPECT_EQ(ModemTypes(modem)[0], 100);
  EXPECT_EQ(ModemTypes(modem)[1], 44);
  EXPECT_EQ(ModemTypes(modem)[2], 9);
  // 256 ends the list. It cannot be mistaken for a type added on the page, as those are reduced to
  // 0 to 255.
  EXPECT_EQ(ModemTypes(modem)[3], 256);

  ASSERT_EQ(gConfig.isdnProfiles.size(), 1u);
  const IsdnProfile& isdn = gConfig.isdnProfiles[0];
  EXPECT_EQ(+isdn.bChannel, 1);
  EXPECT_EQ(+isdn.service, 7);
  EXPECT_EQ(+isdn.b2Frames, 2048);
  EXPECT_EQ(+isdn.b3Protocol, 4);
  EXPECT_EQ(+isdn.dialTimeout, 30);
  EXPECT_STREQ(isdn.portCodes[0], "ISDN1");
  // Had this profile started with type 100 as the modem's did, "100" would sort before "17" and be
  // found here.
  EXPECT_EQ(ModemTypes(isdn)[0], 17);

  ExpectFileHoldsTheRecords();
}

// Closing before the fill is done must count as a cancel. Pages that have not been filled would
// otherwise be written over good records.
TEST_F(NotebookTest, ClosingWhileFillingKeepsTheRecordsAndTheFile) {
  // The text is no valid profile on purpose: it can come through unchanged only if nothing writes
  // the file.
  std::ofstream("ORBA.INI") << "the profile as it was";
  orba::CopyText(gConfig.mySystem.sysop, "Before");
  // Holds the fill thread until it is told to stop, so the notebook is certain to be unfilled when
  // the steps run. The close has to send that stop request, or the test would hang.
  SetFillThreadHook([](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  bool ran = false;
  // RunNotebook is of no use here, since it waits for the fill to finish, so the test sets its own
  // dialog hook.
  SetModalDialogHook([&](HWND dlg) {
    ran = true;
    EXPECT_FALSE(NotebookFilled(dlg));
    HWND p = Turn(dlg, IDD_MYSYSTEM);
    // This must get lost: the page accepts typing, but the close may not store it.
    Type(p, ID_SYSOP, "After");
    WinQueryWidget(dlg)->close();
  });
  RunSettingsNotebook(nullptr);
  EXPECT_TRUE(ran);
  // Memory and file are checked apart, as either could be changed without the other.
  EXPECT_STREQ(gConfig.mySystem.sysop, "Before");
  std::ifstream in("ORBA.INI");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "the profile as it was");
}

// Closed at whatever moment of the fill the first events allow: the close
// never waits for the fill thread for long, and it saves all or nothing.
TEST_F(NotebookTest, ClosingAtOnceNeitherHangsNorSavesHalf) {
  // The moment at which the close meets the fill thread can differ from run to run, so the test is
  // repeated to hit different ones.
  for (int round = 0; round < 20; ++round) {
    gConfig.Clear();
    // Removed in each round, so that the file's existence afterwards tells whether this round
    // saved.
    std::filesystem::remove("ORBA.INI");
    SetModalDialogHook([](HWND dlg) { WinQueryWidget(dlg)->close(); });
    RunSettingsNotebook(nullptr);
    bool saved = std::filesystem::exists("ORBA.INI");
    // Saving completes an empty log file name to "ORBA.LOG". The name therefore appears in the
    // record exactly when the file was written; a name without a file, or a file without the name,
    // would be half a save.
    EXPECT_EQ(FIELD(gConfig.paths.logFile), saved ? "ORBA.LOG" : "") << "round " << round;
  }
}

// A profile made elsewhere, opened and closed without a change: the pages
// show it as stored and give it back unchanged, except for the values the
// pages complete (a baud rate of 0 becomes the first offered).
TEST_F(NotebookTest, AStoredProfileComesBackAsItWasShown) {
  // The folder and the route file exist and the stored paths already end in a slash, so the pages
  // have nothing to complete and nothing to warn about.
  fs::create_directory(dir_ / "in");
  std::ofstream(dir_ / "ROUTE.CFG") << "";
  std::string in = dir_.string() + "/in/";
  // Pointers to whole arrays keep the length 60 in the type, so that CopyText is given the field
  // and not a bare char pointer.
  for (char (*f)[60] : {&gConfig.paths.nodelistPath, &gConfig.paths.inboundPath, &gConfig.paths.netmailPath,
                        &gConfig.paths.tempPath})
    orba::CopyText(*f, in);
  orba::CopyText(gConfig.paths.logFile, dir_.string() + "/orba.log");
  orba::CopyText(gConfig.paths.routeFile, dir_.string() + "/ROUTE.CFG");
  gConfig.mySystem.mainAddress = {2, 2426, 1, 3};
  // Node 10 stands before node 9 because the page sorts addresses as text, '1' before '9'. Stored
  // in numeric order, the list would come back rearranged and the byte comparison would fail.
  gConfig.mySystem.akas[0] = {2, 2426, 10, 0};
  gConfig.mySystem.akas[1] = {2, 2426, 9, 0};
  gConfig.others.passwords[0] = {{2, 2426, 5, 0}, "PW"};
  orba::CopyText(gConfig.mail.pickup, "PUA");
  gConfig.launch.launchWhen = 1;
  PortEntry port{};
  // The first four values are baud rate, data bits, parity and stop bits. The page shows them as
  // "2400", "7", "1" and "X": rate 0 as the first one offered, parity 3 as "1" and stop bits 1 as
  // "X". The 0x20 appears in the second flag field as "20".
  port.settings = {0, 7, 3, 1, 6000, 0, 0x09, 0x20, 0x00, 0, 0, 0x11, 0x13};
  orba::CopyText(port.device, "COM3");
  orba::CopyText(port.codename, "Line1");
  gConfig.comPorts = {port};
  ModemProfile modem{};
  orba::CopyText(modem.init, "ATZ");
  orba::CopyText(modem.positiveResults[0], "CONNECT");
  orba::CopyText(modem.portCodes[0], "Line1");
  // Already in text order, without repeats and closed by 256, so that storing the page gives the
  // same bytes again.
  int16_t types[kModemTypeSlots] = {3, 7, 256};
  std::memcpy(modem.modemTypes, types, sizeof types);
  modem.dialInterval = 120;
  gConfig.modems = {modem, modem};
  // The two profiles differ in this value alone, so storing one over the other would show.
  gConfig.modems[1].dialInterval = 60;
  // The copy must be taken after the last change to gConfig and before the notebook opens.
  ConfigStore before = gConfig;

  RunNotebook([&](HWND nb) {
    HWND p = Turn(nb, IDD_MYSYSTEM);
    EXPECT_EQ(Text(p, ID_MAINADR), "2:2426/1.3");
    EXPECT_EQ(Items(p, ID_AKAS), QStringList({"2:2426/10.0", "2:2426/9.0"}));
    p = Turn(nb, IDD_MAIL);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(Item(p, ID_PICKUP_ALL))->isChecked());
    p = Turn(nb, IDD_COMPORT);
    EXPECT_EQ(Text(p, ID_COUNTER), "1/1");
    EXPECT_EQ(Text(p, ID_DEVICE), "COM3");
    EXPECT_EQ(Text(p, ID_BAUDRATE), "2400");
    EXPECT_EQ(Text(p, ID_DATABITS), "7");
    EXPECT_EQ(Text(p, ID_PARITY), "1");
    EXPECT_EQ(Text(p, ID_STOPBITS), "X");
    EXPECT_EQ(Text(p, ID_FLAGS2), "20");
    p = Turn(nb, IDD_MODEM);
    EXPECT_EQ(Text(p, ID_COUNTER), "1/2");
    EXPECT_EQ(Text(p, ID_DIAL_INTERVAL), "120");
    HWND q = Turn(nb, IDD_MODEM_QUALIFY);
    // The end mark is not shown as a type.
    EXPECT_EQ(Items(q, ID_MODEMTYPES), QStringList({"3", "7"}));
  });

  // The one change to be expected: the page showed 2400 for the stored 0 and gave back what it
  // showed.
  before.comPorts[0].settings.baudRate = 2400;
  EXPECT_TRUE(SameBytes(gConfig.mySystem, before.mySystem));
  EXPECT_TRUE(SameBytes(gConfig.others, before.others));
  EXPECT_TRUE(SameBytes(gConfig.paths, before.paths));
  EXPECT_TRUE(SameBytes(gConfig.mail, before.mail));
  EXPECT_TRUE(SameBytes(gConfig.launch, before.launch));
  EXPECT_TRUE(SameBytes(gConfig.comPorts[0], before.comPorts[0]));
  EXPECT_TRUE(SameBytes(gConfig.modems[0], before.modems[0]));
  // The second profile was never shown on the page, and closing must leave it as it was.
  EXPECT_TRUE(SameBytes(gConfig.modems[1], before.modems[1]));
  EXPECT_TRUE(boxes_.empty());
  ExpectFileHoldsTheRecords();
}

// The lists are on other pages than the browser's buttons, so a step must store and reload those
// pages too.
TEST_F(NotebookTest, SteppingBetweenModemProfilesKeepsEachOnesLists) {
  ModemProfile modem{};
  // With the end mark in the first slot, the list of modem types is empty.
  modem.modemTypes[0] = 256;
  gConfig.modems = {modem, modem, modem};
  orba::CopyText(gConfig.modems[2].init, "THIRD");

  RunNotebook([&](HWND nb) {
    HWND p = Turn(nb, IDD_MODEM);
    HWND r = Turn(nb, IDD_RESULTS);
    Type(r, ID_POSITIVE_BOX, "CONNECT 1");
    Click(r, ID_ADD);
    HWND q = Turn(nb, IDD_MODEM_QUALIFY);
    Type(q, ID_MODEMTYPES, "1");
    Click(q, ID_ADD_MODEMTYPE);
    p = Turn(nb, IDD_MODEM);
    Type(p, ID_INIT, "FIRST");
    // NEXT first stores the shown profile, including the result and the type just added on the
    // other pages, and then loads the second one.
    Click(p, ID_NEXT);
    EXPECT_EQ(Text(p, ID_COUNTER), "2/3");
    EXPECT_EQ(Text(p, ID_INIT), "");
    r = Turn(nb, IDD_RESULTS);
    EXPECT_TRUE(Items(r, ID_POSITIVE_BOX).isEmpty()) << "the second profile's lists";
    Type(r, ID_POSITIVE_BOX, "CONNECT 2");
    Click(r, ID_ADD);
    p = Turn(nb, IDD_MODEM);
    Click(p, ID_PREVIOUS);
    // Read back from the table: the page had shown the second profile's empty field in between.
    EXPECT_EQ(Text(p, ID_INIT), "FIRST");
    r = Turn(nb, IDD_RESULTS);
    EXPECT_EQ(Items(r, ID_POSITIVE_BOX), QStringList({"CONNECT 1"}));
    // Delete the second: the third moves down and is shown at 2/2.
    p = Turn(nb, IDD_MODEM);
    Click(p, ID_NEXT);
    Click(p, ID_DELETE);
    EXPECT_EQ(Text(p, ID_COUNTER), "2/2");
    // The text shows that the page was reloaded after the deletion and does not still hold the
    // deleted profile's values.
    EXPECT_EQ(Text(p, ID_INIT), "THIRD");
    Click(p, ID_NEXT);  // refused: the last one is shown
    EXPECT_EQ(Text(p, ID_COUNTER), "2/2");
  });

  ASSERT_EQ(gConfig.modems.size(), 2u);
  EXPECT_STREQ(gConfig.modems[0].init, "FIRST");
  EXPECT_STREQ(gConfig.modems[0].positiveResults[0], "CONNECT 1");
  EXPECT_EQ(ModemTypes(gConfig.modems[0])[0], 1);
  EXPECT_STREQ(gConfig.modems[1].init, "THIRD");
  // "CONNECT 2" belonged to the deleted profile and must not have passed to the one that took its
  // place.
  EXPECT_EQ(gConfig.modems[1].positiveResults[0][0], '\0');
}

// Three views of a password are compared: the list, which shows asterisks, the field's real text,
// and what the field displays.
TEST_F(NotebookTest, PasswordsAreMaskedInTheListAndEditedThroughTheFields) {
  gConfig.mySystem.mainAddress = {2, 2426, 1, 0};
  gConfig.others.passwords[0] = {{2, 2426, 5, 0}, "OLDPW"};
  gConfig.others.passwords[1] = {{2, 2426, 7, 0}, "SEVEN"};

  RunNotebook([&](HWND nb) {
    HWND p = Turn(nb, IDD_OTHERS);
    QStringList lines = Items(p, ID_PASSWORD_LIST);
    // Asserted because the lines below index the list. It leaves only these steps, and the
    // notebook is still closed.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines[0].contains("OLDPW"));
    // indexOf counts from 0, so column 21 is index 20. Wildcards in an address are shown as -1, so
    // the first asterisk belongs to the password.
    EXPECT_EQ(lines[0].indexOf('*'), kPasswordColumns) << "the password starts in column 21";
    auto* list = qobject_cast<QListWidget*>(Item(p, ID_PASSWORD_LIST));
    // Item rectangles are in the viewport's coordinates, so the click goes to the viewport and not
    // to the list widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(Text(p, ID_NODENR), "2:2426/5.0");
    EXPECT_EQ(Text(p, ID_PASSWORD), "OLDPW");
    // text() gives the content whatever the echo mode, while displayText() gives what the user
    // sees.
    EXPECT_NE(Field(p, ID_PASSWORD)->displayText(), "OLDPW") << "masked until it is edited";
    Type(p, ID_PASSWORD, "NEWPW");
    EXPECT_EQ(Field(p, ID_PASSWORD)->displayText(), "NEWPW") << "shown while it is typed";
    // CHANGE finds its line by the address field, which still holds 2:2426/5.0 from the click on
    // the list.
    Click(p, ID_CHANGE);
    // Completed from the main address to 2:2426/7.0, which is the second line. "8" below becomes
    // 2:2426/8.0, which is in no line.
    Type(p, ID_NODENR, "7");
    Click(p, ID_DELETE);
    Type(p, ID_NODENR, "8");
    Click(p, ID_DELETE);  // refused: not listed
    EXPECT_EQ(Items(p, ID_PASSWORD_LIST).size(), 1);
  });

  EXPECT_STREQ(gConfig.others.passwords[0].password, "NEWPW");
  EXPECT_EQ(Address(gConfig.others.passwords[0].address), "2:2426/5.0");
  EXPECT_EQ(+gConfig.others.passwords[1].address.net, 0);
}

TEST_F(NotebookTest, MissingPathsWarnAndAreSavedAllTheSame) {
  RunNotebook([&](HWND nb) {
    HWND p = Turn(nb, IDD_PATHS);
    Type(p, ID_INBOUND_PATH, QString::fromStdString(dir_.string() + "/nowhere"));
    // Typed without the closing slash. The folder exists, so it brings no warning, and the slash
    // is added on saving.
    Type(p, ID_TEMP_PATH, QString::fromStdString(dir_.string()));
  });
  // The texts are gathered in the order the boxes came up, so the comparison below also fixes the
  // order in which the paths are checked.
  std::vector<std::string> texts;
  for (const MessageBoxRequest& b : boxes_) {
    EXPECT_EQ(b.title, "Warning");
    // The style also carries other bits, so the icon is masked out before it is compared.
    EXPECT_EQ(b.style & MB_ICONS, MB_WARNING);
    texts.push_back(b.text);
  }
  // The empty nodelist and netmail paths become "/", which exists.
  EXPECT_EQ(texts, (std::vector<std::string>{"Inbound path doesn't exist!", "Routefile doesn't exist!"}));
  EXPECT_EQ(FIELD(gConfig.paths.inboundPath), dir_.string() + "/nowhere/");
  EXPECT_EQ(FIELD(gConfig.paths.tempPath), dir_.string() + "/");
  EXPECT_EQ(FIELD(gConfig.paths.nodelistPath), "/");
  // With no folder typed, the log file is a bare name.
  EXPECT_EQ(FIELD(gConfig.paths.logFile), "ORBA.LOG");
  ExpectFileHoldsTheRecords();
}

// Clicked while the fill thread has not reached the page: refused.
TEST_F(NotebookTest, BrowserButtonsBeforeThePageIsFilledAreRefused) {
  // Keeps the pages unfilled until the close asks the thread to stop.
  SetFillThreadHook([](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  bool ran = false;
  SetModalDialogHook([&](HWND dlg) {
    ran = true;
    for (USHORT page : {IDD_COMPORT, IDD_MODEM}) {
      HWND p = Turn(dlg, page);
      // ADD is the telling case: on a filled page with an empty table it would succeed and show
      // 1/1. Here it must be refused like the others, or the entry would be built from a page
      // without its values.
      for (USHORT id : {ID_ADD, ID_NEXT, ID_PREVIOUS, ID_DELETE}) {
        Click(p, id);
        EXPECT_EQ(Text(p, ID_COUNTER), "0/0") << page << "/" << id;
      }
    }
    WinQueryWidget(dlg)->close();
  });
  RunSettingsNotebook(nullptr);
  EXPECT_TRUE(ran);
  // The records were empty before, and neither the clicks nor the close may have added to them.
  EXPECT_TRUE(gConfig.comPorts.empty());
  EXPECT_TRUE(gConfig.modems.empty());
}

// The modem table is as full as a profile can store: the next profile is
// refused, and closing saves all of them.
TEST_F(NotebookTest, AFullTableRefusesTheNextEntryAndTheProfileIsSaved) {
  // For modem profiles the limit comes to 89 entries.
  gConfig.modems.resize(MaxTableEntries<ModemProfile>());
  RunNotebook([&](HWND nb) {
    HWND p = Turn(nb, IDD_MODEM);
    EXPECT_EQ(Text(p, ID_COUNTER), "1/89");
    Click(p, ID_ADD);
    // The position must stay at 1 as well: a refused ADD does not move to another entry.
    EXPECT_EQ(Text(p, ID_COUNTER), "1/89");
  });
  EXPECT_EQ(gConfig.modems.size(), 89u);
  // Reading the file back proves that a table at the limit really fits into one stored value.
  EXPECT_EQ(ReadBack().modems.size(), 89u);
}

// The lists the pages add to and delete from are in sight without opening
// anything, and picking an entry puts it into the field above them.
TEST_F(NotebookTest, ListsWithAnEntryFieldShowTheirEntries) {
  gConfig.mySystem.mainAddress = {2, 2426, 1, 0};
  // Stored in the opposite order to the one shown: the page sorts as text and puts 21:1/100.0
  // first.
  gConfig.mySystem.akas[0] = {2, 2426, 100, 0};
  gConfig.mySystem.akas[1] = {21, 1, 100, 0};
  ModemProfile modem{};
  orba::CopyText(modem.positiveResults[0], "CONNECT");
  orba::CopyText(modem.portCodes[0], "Modem1");
  modem.modemTypes[0] = 17;
  modem.modemTypes[1] = 256;
  gConfig.modems = {modem};
  RunNotebook([&](HWND nb) {
    struct Shown {
      USHORT page, id;
      QStringList entries;
    };
    const Shown lists[] = {{IDD_MYSYSTEM, ID_AKAS, {"21:1/100.0", "2:2426/100.0"}},
                           {IDD_RESULTS, ID_POSITIVE_BOX, {"CONNECT"}},
                           {IDD_MODEM_QUALIFY, ID_PORTCODES, {"Modem1"}},
                           {IDD_MODEM_QUALIFY, ID_MODEMTYPES, {"17"}}};
    for (const Shown& shown : lists) {
      HWND p = Turn(nb, shown.page);
      auto* list = Item(p, shown.id)->findChild<QListWidget*>();
      // The list must be a visible child of the item. One that opens only on demand would fail
      // here.
      ASSERT_TRUE(list && list->isVisible()) << shown.id << ": no list in sight";
      EXPECT_EQ(Items(p, shown.id), shown.entries) << shown.id;
      // Measured against the height of the first row, so the check does not depend on the font.
      EXPECT_GE(list->viewport()->height(), 3 * list->sizeHintForRow(0)) << shown.id << ": three rows show";
    }
    HWND p = Turn(nb, IDD_MYSYSTEM);
    auto* list = Item(p, ID_AKAS)->findChild<QListWidget*>();
    // Row 1 is 2:2426/100.0 in the sorted list, although that address was stored first.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(Text(p, ID_AKAS), "2:2426/100.0");
    Click(p, ID_DELETE);
    EXPECT_EQ(Items(p, ID_AKAS), QStringList({"21:1/100.0"}));
  });
  // The remaining address has moved up to the first slot, and net 0 marks the second one as free.
  EXPECT_EQ(gConfig.mySystem.akas[0].zone, 21);
  EXPECT_EQ(gConfig.mySystem.akas[1].net, 0);
}

TEST_F(NotebookTest, RefusedCommandsChangeNothing) {
  RunNotebook([&](HWND nb) {
    HWND p = Turn(nb, IDD_COMPORT);
    // With an empty table there is no entry to delete or to step to, so the counter stays at 0/0.
    for (USHORT id : {ID_DELETE, ID_NEXT, ID_PREVIOUS}) {
      Click(p, id);
      EXPECT_EQ(Text(p, ID_COUNTER), "0/0") << id;
    }
    HWND r = Turn(nb, IDD_RESULTS);
    Click(r, ID_ADD);  // nothing typed
    Type(r, ID_POSITIVE_BOX, "CONNECT");
    Click(r, ID_DELETE);  // not listed (CONNECT* is)
    // A single entry shows two refusals at once: the empty ADD put nothing in, and DELETE compares
    // whole texts, so "CONNECT" did not remove "CONNECT*".
    EXPECT_EQ(Items(r, ID_POSITIVE_BOX), QStringList({"CONNECT*"}));
    HWND q = Turn(nb, IDD_MODEM_QUALIFY);
    Type(q, ID_MODEMTYPES, "x7");
    EXPECT_EQ(Text(q, ID_MODEMTYPES), "7") << "the field takes digits only";
    // Empties the field, so that the ADD after it has no number to work with.
    Type(q, ID_MODEMTYPES, "");
    Click(q, ID_ADD_MODEMTYPE);
    EXPECT_EQ(Items(q, ID_MODEMTYPES), QStringList({"100"}));
    p = Turn(nb, IDD_MYSYSTEM);
    Type(p, ID_AKAS, "2:2426/99");
    Click(p, ID_DELETE);
    EXPECT_TRUE(Items(p, ID_AKAS).isEmpty());
    // Escape and Enter close nothing: only the window's close button does.
    QTest::keyClick(Field(p, ID_AKAS), Qt::Key_Escape);
    QTest::keyClick(Field(p, ID_SYSOP), Qt::Key_Return);
    EXPECT_TRUE(WinQueryWidget(nb)->isVisible());
  });
  EXPECT_TRUE(gConfig.comPorts.empty());
  // The pages showed a new profile's values, such as "CONNECT*" and type 100, but without an ADD
  // on the modem page they belong to no entry and are not saved.
  EXPECT_TRUE(gConfig.modems.empty());
}

}  // namespace
}  // namespace orba::settings::testing
