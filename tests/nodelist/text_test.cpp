// What orba-nlc reads: nodelist and point-list lines, the type table, and
// the two text rules of the compile (sysop keys, Internet phones).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fido/address.h"
#include "nodelist/nodelist_compiler.h"
#include "nodelist/nodelist_text.h"

namespace {

using ::testing::ElementsAre;

// Feeds literal nodelist, point-list and type-table texts to the nlc readers and compares the
// outcome with exact expected lists. A reader hands back what it could use and fills a vector of
// problems; each problem carries a line number and a message. The helper joins those problems into
// one string, so a single comparison checks their numbers, order and wording together. The last
// two tests call the string rules directly, without a reader. No data is shared between the tests.
std::string Problems(const std::vector<nlc::Problem>& problems) {
  std::string out;
  for (const nlc::Problem& p : problems) out += std::to_string(p.line) + ": " + p.message + "\n";
  return out;
}

TEST(ReadNodelist, StructureLineEndsAndBadLines) {
  const char text[] =
      ";S comment\r\n"
      "Zone,2,Europe,Brussels,Zone_Coordinator,32-2-1111,9600,CM\r\n"
      "Region,24,Germany,Berlin,Rc,49-1,9600\n"  // LF alone
      ",3,In_Region,Berlin,Ann,49-3,9600\r\n"
      "\r\n"
      "Host,240,Net_240,Berlin,Hans_Host,49-30-2000,9600,CM,V32B,INA:example.org\r\n"
      "Hub,100,Hub,Berlin,Hub_Sysop,49-30-3000,9600\r\n"
      ",5,Five,Berlin,Five_Sysop,49-30-5,300\r\n"
      "hold,6,Six,Berlin,Six_Sysop,49-30-6,300\r\n"  // keywords without regard to case
      "Point,7,P,Berlin,P,1,300\r\n"
      ",,Empty,Berlin,E,1,300\r\n"
      ",40000,Big,Berlin,B,1,300\r\n"
      ",8,Rate,Berlin,R,1,fast\r\n"
      ",9,Short,Berlin\r\n"
      "Host,241,Net_241,Hamburg,Otto,49-40-1,9600\r\n"
      ",1,Next,Hamburg,N,49-40-2,9600\r\n"
      "\x1a"
      ",2,After_The_End,Hamburg,X,1,300\r\n";
  std::vector<nlc::TextEntry> entries;
  std::vector<nlc::Problem> problems;
  nlc::ReadNodelist(text, 0, &entries, &problems);
  EXPECT_EQ(Problems(problems),
            "10: unknown keyword \"Point\"\n"
            "11: bad number \"\"\n"
            "12: bad number \"40000\"\n"
            "13: bad baud rate \"fast\"\n"
            "14: too few fields\n");
  std::vector<std::string> read;
  for (const nlc::TextEntry& e : entries)
    read.push_back(FormatAddress(e.address) + " hub " + std::to_string(e.hub) + " line " + std::to_string(e.line));
  // A Region opens a net just as a Host does, with node 0 for the line itself. The Hub number 100
  // applies to the hub's own entry and to the nodes after it, until the next Host sets it back to
  // -1, as 2:241/1 shows.
  EXPECT_THAT(read, ElementsAre("2:2/0 hub -1 line 2", "2:24/0 hub -1 line 3", "2:24/3 hub -1 line 4",
                                "2:240/0 hub -1 line 6", "2:240/100 hub 100 line 7", "2:240/5 hub 100 line 8",
                                "2:240/6 hub 100 line 9", "2:241/0 hub -1 line 15", "2:241/1 hub -1 line 16"));
  // The underscores of the file are turned into blanks: "Zone_Coordinator" is read as "Zone
  // Coordinator".
  EXPECT_EQ(entries[0].sysopName, "Zone Coordinator");
  EXPECT_EQ(entries[6].kind, nlc::EntryKind::kHold);
  // The fields after the baud rate become one flag each, and a flag keeps its value after the
  // colon.
  EXPECT_THAT(entries[3].flags, ElementsAre("CM", "V32B", "INA:example.org"));
}

TEST(ReadNodelist, SegmentWithoutZoneLine) {
  const char text[] = "Host,240,Net_240,Berlin,Hans_Host,49-30-2000,9600\n,5,Five,Berlin,F,1,300\n";
  std::vector<nlc::TextEntry> entries;
  std::vector<nlc::Problem> problems;
  // The second argument is the zone to assume until a Zone line is met. With 0 there is none, so
  // the Host and the node below it are both refused.
  nlc::ReadNodelist(text, 0, &entries, &problems);
  EXPECT_EQ(Problems(problems), "1: no Zone line before this node\n2: no Zone line before this node\n");
  // Emptied so that the two entries and the lack of problems below can come from the second call
  // alone.
  entries.clear();
  problems.clear();
  // The same text with zone 2 given from outside now yields 2:240/0 and 2:240/5.
  nlc::ReadNodelist(text, 2, &entries, &problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(FormatAddress(entries[1].address), "2:240/5");
}

TEST(ReadPointList, BossesAndTheirPoints) {
  const char text[] =
      "Point,1,Orphan,X,Y,1,300\n"
      "Boss,240/5\n"  // a boss needs its zone
      "Boss,2:240/5\n"
      "Point,1,One,Berlin,P_One,1,300\n"
      ",2,Two,Berlin,P_Two,1,300\n"
      "Point,0,Zero,Berlin,Z,1,300\n"
      "Boss,2:240/6.1\n"
      "Boss,3:10/20\n"
      "Pvt,9,Nine,Sydney,N,-Unpublished-,300\n";
  std::vector<nlc::TextEntry> entries;
  std::vector<nlc::Problem> problems;
  nlc::ReadPointList(text, &entries, &problems);
  EXPECT_EQ(Problems(problems),
            "1: point without a Boss line before it\n"
            "2: bad Boss address \"240/5\"\n"
            "6: point number 0\n"
            "7: bad Boss address \"2:240/6.1\"\n");
  std::vector<std::string> read;
  for (const nlc::TextEntry& e : entries) read.push_back(FormatAddress(e.address));
  // Points take their address from the last good Boss line, whatever their keyword: "Point", an
  // empty keyword and "Pvt" all give an entry here. A boss address without its zone, or with a
  // point number of its own, is refused.
  EXPECT_THAT(read, ElementsAre("2:240/5.1", "2:240/5.2", "3:10/20.9"));
}

TEST(ReadTypeTable, RowsCommentsAndBadRows) {
  std::vector<nlc::Problem> problems;
  std::vector<nlc::TypeDef> table = nlc::ReadTypeTable(
      "; my table, with commas in the comment\n"
      "V34 4, VFC 5 ; trailing comment, too\r\n"
      "HST eleven, X75\n"
      "\n"
      "ZYX 300, H16 7,\n",
      &problems);
  EXPECT_EQ(Problems(problems),
            "3: expected FLAG TYPE (a number up to 255)\n"
            "3: expected FLAG TYPE (a number up to 255)\n"
            "5: expected FLAG TYPE (a number up to 255)\n");
  std::vector<std::string> rows;
  for (const nlc::TypeDef& t : table) rows.push_back(t.flag + "=" + std::to_string(t.modemType));
  EXPECT_THAT(rows, ElementsAre("V34=4", "VFC=5", "H16=7"));
}

TEST(CompileRules, SysopKeysAndInternetPhones) {
  // The last word goes to the front, followed by a comma, and the rest keeps its order. A name of
  // one word has nothing to turn round and stays as it is.
  EXPECT_EQ(nlc::SysopKey("Bob Satti"), "Satti, Bob");
  EXPECT_EQ(nlc::SysopKey("T.J. McMillen"), "McMillen, T.J.");
  EXPECT_EQ(nlc::SysopKey("Jose Antonio Diaz Aguado"), "Aguado, Jose Antonio Diaz");
  EXPECT_EQ(nlc::SysopKey("Sysop"), "Sysop");
  EXPECT_EQ(nlc::DialablePhone("000-65-218-223-109"), "65.218.223.109");
  EXPECT_EQ(nlc::DialablePhone("49-30-000-1"), "49-30-000-1");
  EXPECT_EQ(nlc::DialablePhone("-Unpublished-"), "-Unpublished-");
}

// Where the IFC flag, INA, the system name or an Internet "phone" put the
// host, and what the virtual modem is to dial.
TEST(CompileRules, TcpPhones) {
  struct Case {
    const char* system;
    const char* phone;
    // An IFC flag, in upper or lower case, is what opens the TCP route. Its value can be a port, a
    // host or both: a host given there wins over INA, and a value that is neither leaves the INA
    // host with port 60179.
    std::vector<std::string> flags;
    // Empty when there is no route. By length: a host of 30 characters with ":60179" makes 36 and
    // is kept whole. A host of 34 would make 40, so the usual port is left off. The same host with
    // ":2000" makes 39, and as that port cannot be left off, nothing is dialled.
    const char* dialled;
  } cases[] = {
      {"Sys", "-Unpublished-", {"CM", "INA:f1.example.org", "IBN", "IFC"}, "f1.example.org:60179"},
      {"Sys", "-Unpublished-", {"INA:f1.example.org", "IFC:60279"}, "f1.example.org:60279"},
      {"Sys", "1-860-446-6118", {"INA:f1.example.org", "ifc:other.example.org:2000"}, "other.example.org:2000"},
      {"Sys", "-Unpublished-", {"IFC:192.0.2.7"}, "192.0.2.7:60179"},
      {"Sys", "-Unpublished-", {"INA:[2001:db8::5]", "IFC"}, "[2001:db8::5]:60179"},
      {"Sys", "-Unpublished-", {"INA:2001:db8::5", "IFC:24554"}, "[2001:db8::5]:24554"},
      {"bbs.example.net", "-Unpublished-", {"IBN", "IFC"}, "bbs.example.net:60179"},
      {"Sys", "000-192-0-2-9", {"IFC"}, "192.0.2.9:60179"},
      {"Sys", "-Unpublished-", {"INA:f1.example.org", "IFC:not a port"}, "f1.example.org:60179"},
      // No raw EMSI over TCP, or no host for it.
      {"Sys", "-Unpublished-", {"INA:f1.example.org", "IBN", "ITN:60177"}, ""},
      {"Sys", "-Unpublished-", {"IFC"}, ""},
      {"Net 218", "-Unpublished-", {"IFC"}, ""},      // a name with a blank is no host
      {"St.Petersburg", "7-812-1", {"IFC"}, ""},  // nor one not written as a host name
      {"Sys", "-Unpublished-", {"INA:bad_host$", "IFC"}, ""},
      {"Sys", "-Unpublished-", {"INA:999.1.2.3", "IFC"}, ""},
      // 32 characters of host with the port is what a record shows; longer
      // loses the usual port, longer still the route.
      {"Sys", "-Unpublished-", {"INA:abcdefghijklmnopqrstuvwxyz.org", "IFC"}, "abcdefghijklmnopqrstuvwxyz.org:60179"},
      {"Sys", "-Unpublished-", {"INA:abcdefghijklmnopqrstuvwxyz0123.org", "IFC"}, "abcdefghijklmnopqrstuvwxyz0123.org"},
      {"Sys", "-Unpublished-", {"INA:abcdefghijklmnopqrstuvwxyz0123.org", "IFC:2000"}, ""},
  };
  for (const Case& c : cases) {
    // The braces set the members that the rows don't fill to their defaults, so a result depends
    // on the row alone.
    nlc::TextEntry e{};
    e.kind = nlc::EntryKind::kNode;
    e.systemName = c.system;
    e.phone = c.phone;
    e.flags = c.flags;
    // The rows share this one check, so the message has to name the row that failed.
    EXPECT_EQ(nlc::TcpPhone(e), c.dialled) << c.system << " " << c.phone << " " << ::testing::PrintToString(c.flags);
  }
}

}  // namespace
