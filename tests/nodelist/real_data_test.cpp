// The three real nodelists and their Version 7 files made by an independent
// compiler: every record agrees with its nodelist line, is found by its
// address and by its sysop name, and orba-nlc compiles the same nodelist to
// files that give the same answers.
#include <gtest/gtest.h>

#include <cstring>

#include "nodelist/v7_format.h"
#include "nodelist/v7_record.h"
#include "nodelist_fixture.h"

namespace {

using namespace nodelist_test;

struct RealList {
  const char* name;
  const char* nodelist;
  const char* v7dir;
  size_t records;
};

// A whole data file read front to back, as the records follow each other.
std::vector<NodeRecord> ScanDataFile(const std::string& name) {
  std::string bytes = ReadFile(name);
  std::vector<NodeRecord> records;
  size_t end = v7::ForEachRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 [&](int32_t, const NodeRecord& r) { records.push_back(r); });
  EXPECT_EQ(end, bytes.size()) << name << " does not end with its last record";
  return records;
}

// A nodelist text as the packed fields show it: upper case, characters
// outside the base-40 table as blanks, a back-quote as an apostrophe.
std::string Shown(const std::string& text) {
  std::string out;
  for (char c : text) out.push_back(v7::Base40Character(c));
  return out.substr(0, 38);
}

bool Same(const NodeRecord& a, const NodeRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool Contains(const std::vector<NodeRecord>& found, const NodeRecord& r) {
  for (const NodeRecord& f : found)
    if (Same(f, r)) return true;
  return false;
}

bool SameAnswers(const std::vector<NodeRecord>& a, const std::vector<NodeRecord>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

NodelistRequest AddressRequest(FidoAddress a) {
  NodelistRequest r{};
  r.keyKind = KeyKind::kAddress;
  r.key.address = a;
  return r;
}

NodelistRequest NameRequest(const std::string& name) {
  NodelistRequest r{};
  r.keyKind = KeyKind::kName;
  orba::CopyText(r.key.name, name);
  return r;
}

class RealDataTest : public ::testing::TestWithParam<RealList> {
 protected:
  void SetUp() override {
    const RealList& list = GetParam();
    theirs_ = std::string(ORBA_TEST_DATA "/v7/") + list.v7dir + "/";
    std::vector<nlc::Problem> problems;
    nlc::ReadNodelist(ReadFile(std::string(ORBA_TEST_DATA "/nodelist/") + list.nodelist), 0, &entries_, &problems);
    EXPECT_TRUE(problems.empty()) << "line " << problems[0].line << ": " << problems[0].message;
    std::erase_if(entries_, [](const nlc::TextEntry& e) { return e.kind == nlc::EntryKind::kDown; });
    nlc::CompileCounts counts;
    std::string failed;
    // Phones as listed, as the other compiler writes them.
    ASSERT_EQ(nlc::WriteVersion7(ours_.Slash(),
                                 nlc::CompileEntries(entries_, {}, nlc::DefaultTypeTable(), &counts,
                                                     nlc::TcpNodes::kAsListed),
                                 &failed),
              0);
  }

  std::string theirs_;
  TempDir ours_;
  std::vector<nlc::TextEntry> entries_;  // without the Down entries: one per record
};

TEST_P(RealDataTest, RecordsAgreeWithTheirNodelistLines) {
  std::vector<NodeRecord> records = ScanDataFile(theirs_ + "NODEX.DAT");
  ASSERT_EQ(records.size(), GetParam().records);
  ASSERT_EQ(records.size(), entries_.size());
  size_t redirected = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const NodeRecord& r = records[i];
    const nlc::TextEntry& e = entries_[i];
    SCOPED_TRACE("nodelist line " + std::to_string(e.line));
    ASSERT_EQ(FormatAddressWithPoint(r.address), FormatAddressWithPoint(e.address));
    EXPECT_EQ(r.sysopName, Shown(e.sysopName));
    EXPECT_EQ(r.city, Shown(e.city));
    const uint16_t role = e.kind == nlc::EntryKind::kZone     ? 0x8
                          : e.kind == nlc::EntryKind::kRegion ? 0x4
                          : e.kind == nlc::EntryKind::kHost   ? 0x2
                          : e.kind == nlc::EntryKind::kHub    ? 0x1
                                                             : 0;
    EXPECT_EQ(r.nodeFlags & 0x0F, role);
    const bool callable = e.kind != nlc::EntryKind::kPvt && e.kind != nlc::EntryKind::kHold &&
                          e.phone != "-Unpublished-";
    if (std::string_view(r.systemName).starts_with("-R-")) {
      // Redirected to the coordinator: only what cannot be called itself.
      ++redirected;
      EXPECT_FALSE(callable);
      EXPECT_EQ(r.systemName, Shown("-R-" + e.systemName));
      continue;
    }
    EXPECT_EQ(r.systemName, Shown(e.systemName));
    EXPECT_EQ(r.baudCode, e.baud / 300);
    if (callable) {
      EXPECT_EQ(r.phone, nlc::DialablePhone(e.phone));
      bool cm = false;
      for (const std::string& f : e.flags) cm = cm || f == "CM" || f == "cm";  // a few lists write it so
      EXPECT_EQ((r.nodeFlags & NODE_FLAG_CM) != 0, cm);
      EXPECT_EQ(r.callCost, 0);
    } else {
      EXPECT_STREQ(r.phone, "");
      EXPECT_EQ(r.callCost, 0xFFFF);
    }
  }
  EXPECT_GT(redirected, 0u);
}

TEST_P(RealDataTest, OrbaNlcWritesTheSameRecordsAndIndexes) {
  std::vector<NodeRecord> theirs = ScanDataFile(theirs_ + "NODEX.DAT");
  std::vector<NodeRecord> ours = ScanDataFile(ours_.Slash() + "NODEX.DAT");
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i)
    EXPECT_TRUE(Same(ours[i], theirs[i])) << "record " << i << " " << FormatAddress(theirs[i].address);
  // The other compiler writes the same bytes for these; its sysop index
  // differs only in how it fills a lone last child.
  EXPECT_TRUE(ReadFile(ours_.Slash() + "NODEX.DAT") == ReadFile(theirs_ + "NODEX.DAT"));
  EXPECT_TRUE(ReadFile(ours_.Slash() + "NODEX.NDX") == ReadFile(theirs_ + "NODEX.NDX"));
  // Its control block (levels and parity word included) is the same.
  EXPECT_EQ(ReadFile(ours_.Slash() + "SYSOP.NDX").substr(0, sizeof(v7::ControlBlock)),
            ReadFile(theirs_ + "SYSOP.NDX").substr(0, sizeof(v7::ControlBlock)));
}

TEST_P(RealDataTest, EveryRecordIsFoundByAddressAndSysopNameInBothCompiles) {
  std::vector<NodeRecord> records = ScanDataFile(theirs_ + "NODEX.DAT");
  ASSERT_EQ(records.size(), entries_.size());
  uint32_t mostBlocks = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const NodeRecord& r = records[i];
    SCOPED_TRACE("nodelist line " + std::to_string(entries_[i].line));
    LookUpStats stats;
    std::vector<NodeRecord> byAddress = LookUp(theirs_, AddressRequest(r.address), true, &stats);
    ASSERT_TRUE(Contains(byAddress, r));
    mostBlocks = std::max(mostBlocks, stats.index.blocksRead);
    const std::string name = nlc::SysopKey(entries_[i].sysopName);
    std::vector<NodeRecord> byName = LookUp(theirs_, NameRequest(name));
    ASSERT_TRUE(Contains(byName, r)) << name;
    ASSERT_TRUE(SameAnswers(LookUp(ours_.Slash(), AddressRequest(r.address)), byAddress));
    ASSERT_TRUE(SameAnswers(LookUp(ours_.Slash(), NameRequest(name)), byName)) << name;
  }
  // Control block and at most two paths from the root to a leaf.
  uint16_t levels = 0;
  std::memcpy(&levels, ReadFile(theirs_ + "NODEX.NDX").data() + offsetof(v7::ControlBlock, levels), 2);
  EXPECT_LE(mostBlocks, 1u + 2u * levels);
}

TEST_P(RealDataTest, WildcardsFindWhatAScanFindsInBothCompiles) {
  std::vector<NodeRecord> records = ScanDataFile(theirs_ + "NODEX.DAT");
  ASSERT_EQ(records.size(), entries_.size());
  auto folded = [](std::string s) {
    for (char& c : s) c = v7::FoldKeyChar(c);
    return s;
  };
  std::vector<NodelistRequest> requests;
  for (const char* key : {"*", "1:*", "2:*", "2:240/*", "1:1/*", "a", "Sm", "z", "Mc"}) requests.push_back(Request(key));
  requests.push_back(NameRequest("["));  // sorts before the letters
  for (const NodelistRequest& request : requests) {
    const std::string key = request.keyKind == KeyKind::kName ? request.key.name : FormatAddress(request.key.address);
    SCOPED_TRACE(key);
    // What a scan of every record finds, in no particular order.
    size_t expected = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      if (request.keyKind == KeyKind::kAddress)
        expected += CompareAddress(records[i].address, request.key.address) == 0;
      else
        expected += folded(nlc::SysopKey(entries_[i].sysopName)).starts_with(folded(key));
    }
    std::vector<NodeRecord> theirs = LookUp(theirs_, request);
    EXPECT_EQ(theirs.size(), expected);
    EXPECT_TRUE(SameAnswers(LookUp(ours_.Slash(), request), theirs));
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, RealDataTest,
                         ::testing::Values(RealList{"y1996", "NODELIST.362", "1996", 32771},
                                           RealList{"y2014", "NODELIST.122", "2014", 2581},
                                           RealList{"y2024", "NODELIST.299", "2024", 1193}),
                         [](const ::testing::TestParamInfo<RealList>& info) { return std::string(info.param.name); });

TEST(RealVersion7Plus, TheExtendedRecordsReadAsTheirVersion7Twins) {
  const std::string plus = ORBA_TEST_DATA "/v7plus/2014/";
  const std::string plain = ORBA_TEST_DATA "/v7/2014/";
  std::vector<NodeRecord> plusRecords = ScanDataFile(plus + "NODEX.DAT");
  std::vector<NodeRecord> plainRecords = ScanDataFile(plain + "NODEX.DAT");
  ASSERT_EQ(plusRecords.size(), plainRecords.size());
  for (size_t i = 0; i < plusRecords.size(); ++i) {
    // The extension follows the city inside the packed text, so only the
    // record length tells them apart.
    NodeRecord a = plusRecords[i], b = plainRecords[i];
    EXPECT_NE(a.recordLength, b.recordLength);
    a.recordLength = b.recordLength = 0;
    ASSERT_TRUE(Same(a, b)) << FormatAddress(b.address);
    std::vector<NodeRecord> found = LookUp(plus, AddressRequest(plusRecords[i].address));
    ASSERT_TRUE(Contains(found, plusRecords[i])) << FormatAddress(b.address);
  }
  EXPECT_EQ(Addresses(LookUp(plus, "Sm")), Addresses(LookUp(plain, "Sm")));
}

TEST(RealPointList, PointsRoundTripBesideTheNodes) {
  const std::string theirs = ORBA_TEST_DATA "/v7/2024/";
  const std::string pointText = ReadFile(ORBA_TEST_DATA "/nodelist/POINTS.299");
  TempDir ours;
  // The nodes' phones as listed, as the other compiler writes them.
  Compile(ReadFile(ORBA_TEST_DATA "/nodelist/NODELIST.299"), pointText, ours.Slash(), nlc::TcpNodes::kAsListed);

  std::vector<nlc::TextEntry> points;
  std::vector<nlc::Problem> problems;
  nlc::ReadPointList(pointText, &points, &problems);
  ASSERT_EQ(points.size(), 5u);
  size_t kept = 0;
  for (const nlc::TextEntry& p : points) {
    SCOPED_TRACE("point list line " + std::to_string(p.line));
    std::vector<NodeRecord> found = LookUp(ours.Slash(), AddressRequest(p.address));
    if (p.kind == nlc::EntryKind::kDown) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ++kept;
    ASSERT_EQ(found.size(), 1u);
    const NodeRecord& r = found[0];
    EXPECT_EQ(FormatAddress(r.address), FormatAddress(p.address));
    EXPECT_NE(r.nodeFlags & NODE_FLAG_POINT, 0);
    EXPECT_EQ(r.sysopName, Shown(p.sysopName));
    EXPECT_EQ(r.city, Shown(p.city));
    FidoAddress boss = p.address;
    boss.point = 0;
    std::vector<NodeRecord> bossRecord = LookUp(theirs, AddressRequest(boss));
    ASSERT_EQ(bossRecord.size(), 1u);
    if (p.phone == "-Unpublished-") {
      // Through the boss, whose own record the other compiler wrote.
      EXPECT_EQ(r.systemName, Shown("-R-" + p.systemName));
      EXPECT_STREQ(r.phone, bossRecord[0].phone);
      EXPECT_EQ(r.modemType, bossRecord[0].modemType);
    } else {
      EXPECT_EQ(r.systemName, Shown(p.systemName));
      EXPECT_EQ(r.phone, p.phone);
    }
    EXPECT_TRUE(Contains(LookUp(ours.Slash(), NameRequest(nlc::SysopKey(p.sysopName))), r));
    EXPECT_TRUE(LookUp(ours.Slash(), AddressRequest(p.address), false).empty());
  }
  EXPECT_EQ(kept, 4u);
  EXPECT_EQ(Addresses(LookUp(ours.Slash(), "2:5020/2021.*")),
            (std::vector<std::string>{"2:5020/2021", "2:5020/2021.1", "2:5020/2021.2"}));
  // Without points the answers are those of the nodelist alone.
  EXPECT_TRUE(SameAnswers(LookUp(ours.Slash(), "*", false), LookUp(theirs, "*")));
  EXPECT_EQ(LookUp(ours.Slash(), "*").size(), LookUp(theirs, "*").size() + 4);
}

}  // namespace

// Today's Internet nodes: those with IFC and a host are called over TCP,
// the others keep what the nodelist gives them.
TEST(RealInternetNodes, IfcNodesAreCalledOverTcpTheOthersKeepTheirPhone) {
  std::vector<nlc::TextEntry> nodes;
  std::vector<nlc::Problem> problems;
  nlc::ReadNodelist(ReadFile(ORBA_TEST_DATA "/nodelist/NODELIST.299"), 0, &nodes, &problems);
  ASSERT_TRUE(problems.empty());
  nlc::CompileCounts counts;
  TempDir dir;
  std::string failed;
  ASSERT_EQ(nlc::WriteVersion7(dir.Slash(), nlc::CompileEntries(nodes, {}, nlc::DefaultTypeTable(), &counts), &failed),
            0);
  EXPECT_EQ(counts.overTcp, 98u);
  EXPECT_EQ(counts.otherInternet, 891u);

  struct Case {
    FidoAddress address;
    const char* phone;
    uint8_t modemType;
    bool cm;
    const char* system;
  } cases[] = {
      // INA and IFC; a listed phone gives way to the TCP route.
      {{1, 1, 19, 0}, "ftsc.bnbbbs.net:60179", 100, true, "FTSC ADMINISTRATOR"},
      // Unpublished and only ICM: called itself, online all day.
      {{1, 1, 110, 0}, "bbs.outpostbbs.net:60179", 100, true, "SEANS ELIST MAINTAINER"},
      {{1, 1, 119, 0}, "mbsedev.bnbbbs.net:60279", 100, true, "MBSE SUPPORT DEVELOPMENT"},
      {{1, 226, 1701, 0}, "bbs.sfhqbbs.org:5983", 100, true, "STARFLEET HQ"},
      // No INA: the system name is the host.
      {{2, 246, 2027, 0}, "binkd.kleinmann-haigerloch.de:60179", 100, true, "BINKD KLEINMANN-HAIGERLOCH DE"},
      // Binkp only and unpublished: through its coordinator, who takes TCP.
      {{1, 16, 101, 0}, "phoenix.bnbbbs.net:60179", 100, true, "-R-NIL BBS"},
      // Binkp and telnet only: the listed phone stays, with its modem type.
      {{1, 1, 0, 0}, "1-647-847-2083", 0, true, "NORTH AMERICA  298 "},
      // Held with IFC: not called, and its coordinator cannot be.
      {{2, 343, 136, 0}, "", 0, false, "EONA BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatAddress(c.address));
    std::vector<NodeRecord> found = LookUp(dir.Slash(), AddressRequest(c.address));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].phone, c.phone);
    EXPECT_EQ(found[0].modemType, c.modemType);
    EXPECT_EQ((found[0].nodeFlags & NODE_FLAG_CM) != 0, c.cm);
    EXPECT_STREQ(found[0].systemName, c.system);
  }
}
