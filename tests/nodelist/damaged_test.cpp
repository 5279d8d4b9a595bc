// Damaged Version 7 files: the look-up skips what it cannot trust, reports
// it in the log, and never crashes or hangs.  Each case damages a copy of a
// sound two-level index of 300 nodes (nine leaves under one root).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "nodelist/v7_format.h"
#include "nodelist/v7_record.h"
#include "nodelist_fixture.h"
#include "platform/log.h"

namespace {

using namespace nodelist_test;

// Compiles a sound index once, spoils a copy of its bytes for each case and runs the ordinary
// look-up on the result. The accessors lay the Version 7 structures over the bytes in memory, so a
// case can change single fields before both files are written to a fresh folder. A log sink then
// tells whether the look-up reported anything. The tests after the table leave files aside and
// give hand-made records and packed text straight to the decoder.
std::string ThreeHundredNodes() {
  std::string text = "Zone,2,Europe,Brussels,Zone_Coordinator,32-2-1111,9600,CM\r\n"
                     "Host,240,Net_240,Berlin,Hans_Host,49-30-2000,9600,CM\r\n";
  for (int n = 1; n <= 300; ++n)
    text += "," + std::to_string(n) + ",System_" + std::to_string(n) + ",Berlin,Sysop_" + std::to_string(1000 + n) +
            ",49-30-" + std::to_string(n) + ",9600,CM\r\n";
  return text;
}

struct Files {
  std::string index;  // NODEX.NDX
  std::string data;   // NODEX.DAT
};

// Refers into the string's own bytes, so a reference from here, Header or Reference is lost once
// the string is resized.
v7::ControlBlock& Control(std::string& index) { return *reinterpret_cast<v7::ControlBlock*>(index.data()); }
v7::BlockHeader& Header(std::string& index, int32_t block) {
  return *reinterpret_cast<v7::BlockHeader*>(index.data() + block * v7::kBlockSize);
}
template <typename Ref>
Ref& Reference(std::string& index, int32_t block, int i) {
  // References follow the block header without a gap. Ref has to suit the block, IndexReference
  // for the root and LeafReference for a leaf; neither that nor the range of i is checked.
  return *reinterpret_cast<Ref*>(index.data() + block * v7::kBlockSize + sizeof(v7::BlockHeader) + i * sizeof(Ref));
}
int32_t Root(std::string& index) { return Control(index).root; }
// Block 0 is the control block; the leaves fill blocks 1 to 9 and the root follows as block 10.
constexpr int32_t kFirstLeaf = 1;

struct DamageCase {
  const char* name;
  std::function<void(Files&)> damage;
  const char* key;
  std::vector<std::string> expected;
  bool logged;  // a "damaged" or "block size" line is written
};

class DamagedIndexTest : public ::testing::TestWithParam<DamageCase> {
 protected:
  static void SetUpTestSuite() {
    sound_ = new TempDir;
    Compile(ThreeHundredNodes(), "", sound_->Slash());
  }
  static void TearDownTestSuite() { delete sound_; }
  static TempDir* sound_;
};
TempDir* DamagedIndexTest::sound_ = nullptr;

TEST_P(DamagedIndexTest, SkipsWhatItCannotTrust) {
  const DamageCase& c = GetParam();
  Files files{ReadFile(sound_->Slash() + "NODEX.NDX"), ReadFile(sound_->Slash() + "NODEX.DAT")};
  // The cases name blocks and references by number, so they hold only for this layout; another
  // shape stops the test before the damage is done.
  ASSERT_EQ(Control(files.index).levels, 2);
  ASSERT_EQ(Root(files.index), 10);
  c.damage(files);
  TempDir dir;
  WriteFile(dir.Slash() + "NODEX.NDX", files.index);
  WriteFile(dir.Slash() + "NODEX.DAT", files.data);

  std::vector<std::string> lines;
  orba::SetLogSink([&](const char* line) { lines.emplace_back(line); });
  std::vector<std::string> found = Addresses(LookUp(dir.Slash(), c.key));
  // The sink writes to the local vector, so it has to be taken away before that goes.
  orba::SetLogSink(nullptr);
  EXPECT_EQ(found, c.expected);
  EXPECT_EQ(!lines.empty(), c.logged) << (lines.empty() ? "" : lines[0]);
}

// In the first leaf, reference 0 is 2:2/0, 1 is 2:240/0 and node n is n + 1, so reference 6 is
// 2:240/5. In the root, first leads to leaf 1 and reference i to leaf i + 2, so reference 2 leads
// to leaf 4, where 2:240/110 lies. The cut at 3 * 512 + 100 = 1636 bytes also takes away the root,
// which begins at 5120.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedIndexTest,
    ::testing::Values(
        DamageCase{"Sound", [](Files&) {}, "2:240/100", {"2:240/100"}, false},
        DamageCase{"KeyOutsideItsBlock",
                   [](Files& f) { Reference<v7::IndexReference>(f.index, Root(f.index), 0).keyOffset = 510; },
                   "2:240/100", {}, true},
        DamageCase{"ReferencesBeyondTheBlock",
                   [](Files& f) { Header(f.index, kFirstLeaf).keyCount = 100; },
                   "2:240/5", {}, true},
        DamageCase{"NegativeKeyCount",
                   [](Files& f) { Header(f.index, kFirstLeaf).keyCount = -3; },
                   "2:240/5", {}, true},
        // The other leaves still answer.
        DamageCase{"OtherLeavesUnharmed",
                   [](Files& f) { Header(f.index, kFirstLeaf).keyCount = 100; },
                   "2:240/100", {"2:240/100"}, false},
        DamageCase{"ChildPointsBackToTheRoot",
                   [](Files& f) { Reference<v7::IndexReference>(f.index, Root(f.index), 2).after = Root(f.index); },
                   "2:240/110", {}, true},
        DamageCase{"LeafMadeAnIndexBlockPointingUp",
                   [](Files& f) {
                     // Leaf 2 becomes an index block whose children are the root.
                     Header(f.index, 2).first = Root(f.index);
                     // One key means two children, first and the after of reference 0. Both have
                     // to point up, so that either side of the key leads back to the root.
                     Header(f.index, 2).keyCount = 1;
                     Reference<v7::IndexReference>(f.index, 2, 0).after = Root(f.index);
                   },
                   "2:240/40", {}, true},
        DamageCase{"ChildBeyondTheFile",
                   [](Files& f) { Header(f.index, Root(f.index)).first = 5000; },
                   "2:240/3", {}, true},
        DamageCase{"RootIsTheControlBlock", [](Files& f) { Control(f.index).root = 0; }, "*", {}, true},
        DamageCase{"BlockSizeOtherThan512", [](Files& f) { Control(f.index).blockSize = 256; }, "2:240/5", {},
                   true},
        DamageCase{"IndexCutInTheMiddleOfALeaf",
                   [](Files& f) { f.index.resize(3 * v7::kBlockSize + 100); },
                   "2:240/80", {}, true},
        DamageCase{"DataOffsetBeyondTheDataFile",
                   [](Files& f) { Reference<v7::LeafReference>(f.index, kFirstLeaf, 6).dataOffset = 1 << 30; },
                   "2:240/5", {}, true},
        DamageCase{"NegativeDataOffset",
                   [](Files& f) { Reference<v7::LeafReference>(f.index, kFirstLeaf, 6).dataOffset = -8; },
                   "2:240/5", {}, true}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Records are decoded from the bytes read; anything that does not fit is cut.
std::string RecordBytes(v7::DataHeader h, const std::string& variable) {
  // The header's memory image serves as the bytes on disk; phone, password and packed text follow
  // it in that order.
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
  return bytes + variable;
}

TEST(DecodeRecord, SplitsTheUnpackedTextByTheLengths) {
  // Six packed bytes are nine characters.
  std::string packed;
  v7::PackText("ABCDEFGHI", &packed);
  ASSERT_EQ(packed.size(), 6u);
  v7::DataHeader h{};
  h.systemNameLength = 4;
  h.sysopNameLength = 3;
  h.cityLength = 2;
  h.packedLength = 6;
  h.hubNode = 77;  // not a point: the hub word is not the point
  std::string bytes = RecordBytes(h, packed);
  NodeRecord r;
  ASSERT_TRUE(v7::DecodeRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &r));
  EXPECT_STREQ(r.systemName, "ABCD");
  EXPECT_STREQ(r.sysopName, "EFG");
  EXPECT_STREQ(r.city, "HI");
  EXPECT_EQ(r.address.point, 0);
  // 22 bytes of header and 6 of packed text.
  EXPECT_EQ(r.recordLength, 28);
}

TEST(DecodeRecord, PointNumberComesFromTheHubWord) {
  v7::DataHeader h{};
  h.zone = 2;
  h.net = 240;
  h.node = 5;
  h.hubNode = 7;
  h.nodeFlags = v7::kFlagPoint;
  std::string bytes = RecordBytes(h, "");
  NodeRecord r;
  ASSERT_TRUE(v7::DecodeRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &r));
  EXPECT_EQ(FormatAddress(r.address), "2:240/5.7");
}

TEST(UnpackText, WordsGiveThreeCharactersFirstMostSignificant) {
  struct Case {
    std::vector<uint8_t> packed;
    size_t length;
    uint8_t nextByte;
    const char* text;
  };
  // A word is stored low byte first and holds a * 1600 + b * 40 + c. 0xFFFF is 40 * 1600 + 38 * 40
  // + 15: 40 lies past the table and shows as a blank, 38 is 9 and 15 is U.
  const Case cases[] = {
      {{0x40, 0x06}, 2, 0, "E  "},     // 1600: 1, 0, 0
      {{0x40}, 1, 0x06, "E  "},        // odd length: the next byte is the high byte
      {{0x9B, 0x12}, 2, 0, "A N"},     // 2*1600 + 39*40 + 3: value 39 has no character
      {{0xFF, 0xFF}, 2, 0, " 9U"},     // the largest word
      {{0x40, 0x06, 0x01, 0x00}, 4, 0, "E    E"},
  };
  for (const Case& c : cases) EXPECT_EQ(v7::UnpackText(c.packed.data(), c.length, c.nextByte), c.text);
}

TEST(DecodeRecord, CutsWhatDoesNotFit) {
  v7::DataHeader h{};
  h.phoneLength = 200;  // runs past the 182 bytes read
  h.passwordLength = 20;
  h.systemNameLength = 255;
  h.packedLength = 255;
  // This makes 322 bytes, but the password would begin at 22 + 200 = 222, past the 182 that count,
  // and the packed text later still. Both come out empty, yet the record is accepted with its
  // phone cut to 38 characters.
  std::string bytes = RecordBytes(h, std::string(300, '7'));
  NodeRecord r;
  ASSERT_TRUE(v7::DecodeRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &r));
  EXPECT_EQ(std::string(r.phone), std::string(38, '7'));
  EXPECT_STREQ(r.password, "");
  EXPECT_STREQ(r.systemName, "");

  // Not even the fixed part: no record.
  EXPECT_FALSE(v7::DecodeRecord(reinterpret_cast<const uint8_t*>(bytes.data()), 21, &r));
}

}  // namespace
