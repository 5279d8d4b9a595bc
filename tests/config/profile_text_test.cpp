// The profile's text form: what it looks like, that every byte survives the
// way through the text, and the messages for bad lines.
#include <random>

#include "config/profile.h"
#include "config/profile_text.h"
#include "test_files.h"

namespace {

// Flattens a store so that two can be compared with one EXPECT_EQ. The chain goes through
// StoredPresParams, and only when the option is on, because stale bytes behind its end and an
// unsaved chain are not part of the profile.
std::vector<uint8_t> Bytes(const ConfigStore& s) {
  std::vector<uint8_t> out;
  auto add = [&out](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  add(&s.mySystem, sizeof s.mySystem);
  add(&s.others, sizeof s.others);
  add(&s.paths, sizeof s.paths);
  add(&s.mail, sizeof s.mail);
  add(&s.launch, sizeof s.launch);
  // The counts go in ahead of the entries, so stores whose tables are divided differently cannot
  // give the same bytes.
  for (size_t n : {s.comPorts.size(), s.isdnPorts.size(), s.modems.size(), s.isdnProfiles.size()}) add(&n, sizeof n);
  add(s.comPorts.data(), s.comPorts.size() * sizeof(PortEntry));
  add(s.isdnPorts.data(), s.isdnPorts.size() * sizeof(IsdnPortEntry));
  add(s.modems.data(), s.modems.size() * sizeof(ModemProfile));
  add(s.isdnProfiles.data(), s.isdnProfiles.size() * sizeof(IsdnProfile));
  add(&s.mainWinSwp, sizeof s.mainWinSwp);
  if (s.mail.savePresParams) {
    std::vector<uint8_t> chain = StoredPresParams(s.presParams);
    out.insert(out.end(), chain.begin(), chain.end());
  }
  return out;
}

// A parse error is reported with its line and field but does not stop the test; the caller then
// compares whatever store came back.
ConfigStore Parsed(const std::string& text) {
  ConfigStore store;
  ProfileTextError error;
  EXPECT_TRUE(ParseProfileText(text, &store, &error))
      << "line " << error.line << ": " << error.field << ": " << error.message;
  return store;
}

// The expected pieces contain line ends, and several span more than one line, so they also fix the
// order of fields and sections. A repeated name such as akas stands for the slots of an array, one
// line for each.
TEST(ProfileText, ShowsTheFieldsAsPeopleWriteThem) {
  // In the sample, "Anna Sysop" takes bytes 0 to 9 and its terminator byte 10. The stray 'x' at
  // byte 20 makes the tail bytes 11 to 20: nine zeros and 78. A -1 in a password's address is
  // written as *, and modemTypes = 0 is shown because used slots follow it.
  std::string text = FormatProfileText(SampleConfig());
  // A selection of lines that show each form.
  for (const char* line : {
           "[MySystem]\nmainAddress = 2:5020/1.0\nakas = 2:5020/1.1\nakas = 21:1/100.0\n",
           "sysop = \"Anna Sysop\" tail 00000000000000000078\n",
           "[Others]\npassword = 2:5020/999.0 SECRET\npassword = 2:*/*.* ZONE2\n\n[Paths]\n",
           "arguments = -c \"/etc/fido/toss.cfg\" in\n",
           "[COMPort 2]\nbaudRate = 57600\n",
           "fbCtlHndShake = 09\nfbFlowReplace = a0\nfbTimeout = 02\n",
           "bXONChar = 17\nbXOFFChar = 19\ndevice = TCP\ncodename = internet\nhandle = 7\nstate = 0\n\n",
           "dialSuffix =\npositiveResults = CONNECT\nnegativeResults = BUSY\nnegativeResults = NO CARRIER\n",
           "dialInterval = -1\ndialTimeout = 60000\n",
           "modemTypes = 0\nmodemTypes = 17\nmodemTypes = 256\n\n[ISDN 1]\n",
           "hwnd = 2147483649\n",
           "[PresParams]\nchain = 0a0006000100000000000000\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n--- in ---\n" << text;
  EXPECT_EQ(text.find("unused"), std::string::npos) << "zero unused bytes are not shown";
}

TEST(ProfileText, QuotedTextsTailsAndUnusedBytes) {
  ConfigStore s;
  s.Clear();
  // The counts in these three copies include the terminator. A leading space, a control character
  // and a leading quote are the reasons for the quoted form.
  std::memcpy(s.mySystem.sysop, " lead", 6);
  std::memcpy(s.mySystem.city, "a\"b\\c\x01", 7);
  std::memcpy(s.mySystem.phone, "\"quoted\"", 9);
  std::memset(s.mySystem.flags, 'F', sizeof s.mySystem.flags);  // fills the field, no terminator
  // The text ends at byte 2, so the tail is bytes 3 to 9: six zeros and the 9.
  s.others.passwords[0] = {{1, 2, 3, 4}, {'p', 'w', 0, 0, 0, 0, 0, 0, 0, 9}};
  PortEntry port{};
  // One byte that is not zero is enough for the field to appear, and then with all 3 bytes.
  port.unused[2] = 0xAB;
  s.comPorts = {port};
  ModemProfile modem{};
  modem.otherResults[3][0] = 'X';  // behind two empty texts, and one with a tail
  // The text in this slot is empty with its terminator at byte 0, so the tail is bytes 1 to 5.
  // Slots 0 and 2 need their empty lines, since a line's place among its namesakes decides its
  // slot.
  modem.otherResults[1][5] = 1;
  s.modems = {modem};
  std::string text = FormatProfileText(s);
  for (const char* line : {"sysop = \" lead\"\n", "city = \"a\\\"b\\\\c\\x01\"\n", "phone = \"\\\"quoted\\\"\"\n",
                           "flags = FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\n", "password = 1:2/3.4 \"pw\" tail 00000000000009\n",
                           "unused = 0000ab\n",
                           "otherResults =\notherResults = \"\" tail 0000000001\notherResults =\notherResults = X\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n--- in ---\n" << text;
  // The lines above fix the spelling; this shows that the parser undoes it without losing a byte.
  EXPECT_EQ(Bytes(Parsed(text)), Bytes(s));
}

// Every byte of every record survives text and back, whatever it holds.
TEST(ProfileText, EveryByteSurvivesTheText) {
  // A fixed seed gives the same stores on each run, so the round number in a failure message is
  // enough to reproduce it.
  std::mt19937 random(20261218);
  for (int round = 0; round < 40; ++round) {
    ConfigStore s;
    s.Clear();
    auto fill = [&random](void* p, size_t n) {
      uint8_t* b = static_cast<uint8_t*>(p);
      for (size_t i = 0; i < n; ++i) {
        // Mostly zeros and printable bytes, so that terminators and tails
        // fall everywhere; now and then anything.
        uint32_t r = random();
        // A quarter of the bytes are zero, a quarter can be any value, and half run from space to
        // '~': (r >> 8) % 95 is at most 94, and 32 + 94 is 126. The choice uses the low bits and
        // the value the bits from 8 up, so the two do not overlap.
        b[i] = r % 4 == 0 ? 0 : r % 4 == 1 ? uint8_t(r >> 8) : uint8_t(' ' + (r >> 8) % 95);
      }
    };
    fill(&s.mySystem, sizeof s.mySystem);
    fill(&s.others, sizeof s.others);
    fill(&s.paths, sizeof s.paths);
    // This also makes savePresParams random, so rounds can come with and without a chain in the
    // text.
    fill(&s.mail, sizeof s.mail);
    fill(&s.launch, sizeof s.launch);
    // None, one or two entries; with none, the fill below gets a length of 0 and does nothing.
    s.comPorts.resize(random() % 3);
    s.isdnPorts.resize(random() % 3);
    s.modems.resize(random() % 3);
    s.isdnProfiles.resize(random() % 3);
    fill(s.comPorts.data(), s.comPorts.size() * sizeof(PortEntry));
    fill(s.isdnPorts.data(), s.isdnPorts.size() * sizeof(IsdnPortEntry));
    fill(s.modems.data(), s.modems.size() * sizeof(ModemProfile));
    fill(s.isdnProfiles.data(), s.isdnProfiles.size() * sizeof(IsdnProfile));
    fill(&s.mainWinSwp, sizeof s.mainWinSwp);
    // One record of 6 bytes and the end mark. Only a byte inside the record is random, because a
    // random length would break the chain, which the parser refuses.
    s.presParams = {6, 0, uint8_t(random()), 1, 2, 3, 0, 0};
    std::string text = FormatProfileText(s);
    ConfigStore back = Parsed(text);
    ASSERT_EQ(Bytes(back), Bytes(s)) << "round " << round << "\n" << text;
    // Text made from the parsed store is the same text again, so a profile can go back and forth
    // without drifting.
    EXPECT_EQ(FormatProfileText(back), text);
  }
}

TEST(ProfileText, WhatIsLeftOutIsZero) {
  // The lines also try what editors leave behind: a byte order mark, CR LF line ends and spaces
  // around names and values.
  ConfigStore s = Parsed(
      "\xEF\xBB\xBF# a comment after a byte order mark\n"
      "; another\n"
      "[COMPort 3]\r\n"
      "  baudRate  =   9600  \r\n"
      "[Mail]\n"
      "pickup = PUP\n"
      "[Modem 1]\n");
  ConfigStore expected;
  expected.Clear();
  // Section numbers count from 1 and the highest sets the table's size, so [COMPort 3] alone gives
  // three entries, of which the first two are zero.
  expected.comPorts.resize(3);
  expected.comPorts[2].settings.baudRate = 9600;
  std::memcpy(expected.mail.pickup, "PUP", 4);
  // A section without fields still creates its entry.
  expected.modems.resize(1);
  EXPECT_EQ(Bytes(s), Bytes(expected));
  // Checked on its own, because Bytes leaves the chain out while savePresParams is 0.
  EXPECT_EQ(s.presParams, std::vector<uint8_t>(100, 0));

  ConfigStore empty;
  empty.Clear();
  // An empty text is valid and stands for a cleared store.
  EXPECT_EQ(Bytes(Parsed("")), Bytes(empty));
  EXPECT_EQ(Bytes(Parsed(FormatProfileText(empty))), Bytes(empty));
}

TEST(ProfileText, BadLinesNameTheirLineAndField) {
  struct Case {
    const char* text;
    int line;
    const char* field;
    const char* message;
  };
  // Limits are tried just past the edge: 65536 for baud, entry 90 of 89 modems, a sixth portCodes
  // line for 5 slots. "PU" with the tail 0101 needs 2 + 1 + 2 = 5 bytes, as the terminator counts.
  // Faults of the chain as a whole name the [PresParams] line, while bad hex names its own:
  // 0500010203 is a 5-byte record without an end, and 00000000 has two bytes behind it.
  const Case cases[] = {
      {"[MySystem]\n\n[Sytem]\n", 3, "Sytem", "unknown section [Sytem]"},
      {"[MySystem]\nsysOp = x\n", 2, "sysOp", "unknown field in [MySystem]"},
      {"baud = 1\n", 1, "baud", "a field before the first section"},
      {"[MySystem]\nbaud = 65536\n", 2, "baud", "not a number from 0 to 65535"},
      {"[MySystem]\nbaud = -1\n", 2, "baud", "not a number from 0 to 65535"},
      {"[Modem 1]\ndialInterval = 40000\n", 2, "dialInterval", "from -32768 to 32767"},
      {"[Launch]\nlaunchWhen = two\n", 2, "launchWhen", "not a number"},
      {"[MySystem]\nmainAddress = 2:5020/1\n", 2, "mainAddress", "not an address"},
      {"[MySystem]\nmainAddress = 2:5020/1.0.5\n", 2, "mainAddress", "not an address"},
      {"[MySystem]\nmainAddress = 2:99999/1.0\n", 2, "mainAddress", "not an address"},
      {"[Others]\npassword = SECRET\n", 2, "password", "not an address"},
      {"[Others]\npassword = 1:1/1.0 \"123456789ab\"\n", 2, "password", "the text has 11 bytes; the field holds 10"},
      {"[Mail]\npickup = PUAX1\n", 2, "pickup", "the text has 5 bytes; the field holds 4"},
      {"[Mail]\npickup = \"PU\" tail 0101\n", 2, "pickup", "text and tail need 5 bytes; the field holds 4"},
      {"[Mail]\npickup = \"PU\" tail 1\n", 2, "pickup", "only \"tail\" and hex bytes"},
      {"[Mail]\npickup = \"PU\n", 2, "pickup", "no closing quote"},
      {"[Mail]\npickup = \"P\\q\"\n", 2, "pickup", "unknown escape"},
      {"[Mail]\npickup = \"P\\x00\"\n", 2, "pickup", "cannot hold a zero byte"},
      {"[COMPort 1]\nfbTimeout = 2\n", 2, "fbTimeout", "not two hex digits"},
      {"[COMPort 1]\nfbTimeout = zz\n", 2, "fbTimeout", "not two hex digits"},
      {"[COMPort 1]\nunused = 01\n", 2, "unused", "give the 3 bytes as 6 hex digits"},
      {"[COMPort 1]\nstate = 1\nstate = 2\n", 3, "state", "given twice"},
      {"[COMPort 1]\n[COMPort 1]\n", 2, "COMPort", "appears twice"},
      {"[COMPort 0]\n", 1, "COMPort", "entry number from 1 to 1023"},
      {"[Modem 90]\n", 1, "Modem", "entry number from 1 to 89"},
      {"[Modem]\n", 1, "Modem", "entry number"},
      {"[Paths 1]\n", 1, "Paths", "takes no number"},
      {"[Paths\n", 1, "[Paths", "ends with \"]\""},
      {"[Modem 1]\nportCodes = a\nportCodes = b\nportCodes = c\nportCodes = d\nportCodes = e\nportCodes = f\n", 7,
       "portCodes", "only 5 slots"},
      {"[Paths]\nlogFile\n", 2, "logFile", "\"field = value\""},
      {"[PresParams]\nchain = 0000\n", 1, "PresParams", "only when savePresParams"},
      {"[Mail]\nsavePresParams = 1\n[PresParams]\nchain = 0500010203\n", 3, "PresParams", "end in 0000"},
      {"[Mail]\nsavePresParams = 1\n[PresParams]\nchain = 00000000\n", 3, "PresParams", "end in 0000"},
      {"[Mail]\nsavePresParams = 1\n[PresParams]\nchain = 0x00\n", 4, "chain", "hex bytes"},
      {"[Mail]\nsavePresParams = 1\n[PresParams]\ndata = 0000\n", 4, "data", "unknown field in [PresParams]"},
  };
  for (const Case& c : cases) {
    ConfigStore store;
    ProfileTextError error;
    EXPECT_FALSE(ParseProfileText(c.text, &store, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.field, c.field) << c.text;
    // A part of the message is enough, so the wording around it may change; line and field have to
    // match exactly.
    EXPECT_NE(error.message.find(c.message), std::string::npos) << c.text << " -> " << error.message;
  }
}

}  // namespace
