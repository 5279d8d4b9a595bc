// The presentation-parameter store: the bytes of a record, replacing and
// removing records, growth, damaged stores, and the colour and font values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pres_param_store.h"

using orba::PresParams;
using orba::WindowIds;

namespace {

using Bytes = std::vector<uint8_t>;

// The Logfile field's chain: the field, the Logfile client and frame, the
// main client and frame, the desktop.
const WindowIds kField = {801, 0x8008, 800, 0x8008, 100, 0};
const WindowIds kContainer = {702, 0x8008, 700, 0x8008, 100, 0};
const WindowIds kDialog = {500, 0};

Bytes Text(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

PresParams Font(const std::string& text) { return {{PP_FONTNAMESIZE, Text(text)}}; }

Bytes EmptyStore() { return Bytes(orba::kEmptyPresParamStoreSize, 0); }

TEST(PresParamStore, ARecordHasItsIdsToTheDesktopAndItsEntries) {
  Bytes store = EmptyStore();
  orba::PutPresParams(&store, kField, Font("10.Courier"));
  const Bytes record = {
      // length 39, parameter offset 4 + 2 x 6
      39, 0, 16, 0,
      0x21, 0x03, 0x08, 0x80, 0x20, 0x03, 0x08, 0x80, 100, 0, 0, 0,
      // 19 bytes of entries: type 15, length 11, "10.Courier\0"
      19, 0, 0, 0, 15, 0, 0, 0, 11, 0, 0, 0, '1', '0', '.', 'C', 'o', 'u', 'r', 'i', 'e', 'r', 0,
      // the end of the chain
      0, 0};
  ASSERT_GE(store.size(), record.size());
  EXPECT_EQ(Bytes(store.begin(), store.begin() + record.size()), record);
  EXPECT_EQ(orba::UsedPresParamBytes(store), record.size());
  EXPECT_TRUE(orba::IsValidPresParamStore(store));
  EXPECT_EQ(orba::FindPresParams(store, kField), Font("10.Courier"));
  // Only the whole chain matches: the same field in another frame does not.
  EXPECT_FALSE(orba::FindPresParams(store, {801, 0x8008, 900, 0x8008, 100, 0}));
  EXPECT_FALSE(orba::FindPresParams(store, {801, 0x8008, 800}));
}

TEST(PresParamStore, AnEmptyStoreIsTheEndingZeroAlone) {
  EXPECT_EQ(orba::UsedPresParamBytes(EmptyStore()), 2u);
  EXPECT_TRUE(orba::IsValidPresParamStore(Bytes{0, 0}));
  EXPECT_FALSE(orba::IsValidPresParamStore(Bytes{0}));
  // Removing the last record leaves the empty chain.
  Bytes store = EmptyStore();
  orba::PutPresParams(&store, kField, Font("10.Courier"));
  orba::PutPresParams(&store, kField, {});
  EXPECT_EQ(orba::UsedPresParamBytes(store), 2u);
  EXPECT_FALSE(orba::FindPresParams(store, kField));
}

TEST(PresParamStore, ReplacingMovesTheRecordToTheEndAndRemovingClosesTheGap) {
  Bytes store = EmptyStore();
  PresParams red = {{PP_BACKGROUNDCOLOR, orba::ColourValue(0xFF0000)}};
  PresParams two = {{PP_FOREGROUNDCOLOR, orba::ColourValue(0x0000FF)}, {PP_FONTNAMESIZE, Text("8.Helv")}};
  orba::PutPresParams(&store, kField, Font("10.Courier"));  // 16 + 4 + 19 = 39 bytes
  orba::PutPresParams(&store, kContainer, red);             // 32 bytes
  orba::PutPresParams(&store, kDialog, two);                // 8 + 4 + 12 + 15 = 39 bytes
  size_t capacity = store.size();
  orba::PutPresParams(&store, kContainer, {});
  orba::PutPresParams(&store, kField, Font("12.Courier"));
  // The dialog's record first, then the field's, then the end.
  EXPECT_EQ(Bytes(store.begin(), store.begin() + 6), Bytes({39, 0, 8, 0, 500 & 0xFF, 500 >> 8}));
  EXPECT_EQ(Bytes(store.begin() + 39, store.begin() + 43), Bytes({39, 0, 16, 0}));
  EXPECT_EQ(orba::UsedPresParamBytes(store), 39u + 39 + 2);
  EXPECT_EQ(orba::FindPresParams(store, kDialog), two);
  EXPECT_EQ(orba::FindPresParams(store, kField), Font("12.Courier"));
  EXPECT_FALSE(orba::FindPresParams(store, kContainer));
  EXPECT_EQ(store.size(), capacity);
  EXPECT_TRUE(orba::IsValidPresParamStore(store));
}

TEST(PresParamStore, GrowsToTheUsedSizePlus500WhenLessThan200BytesAreFree) {
  // The empty block of 100 bytes has 98 free: the first record grows it.
  Bytes store = EmptyStore();
  orba::PutPresParams(&store, kDialog, Font("8.Helv"));
  EXPECT_EQ(store.size(), 2u + 500);
  // Exactly 200 free: no growth.
  size_t used = orba::UsedPresParamBytes(store);
  store.resize(used + 200);
  orba::PutPresParams(&store, kContainer, Font("8.Helv"));
  EXPECT_EQ(store.size(), used + 200);
  used = orba::UsedPresParamBytes(store);
  // A record larger than the growth still fits.
  PresParams big;
  for (ULONG type : {PP_BORDERCOLOR + 100, PP_SHADOW + 100, PP_INACTIVECOLOR + 100})
    big.push_back({type, Bytes(200, 7)});
  orba::PutPresParams(&store, kField, big);
  EXPECT_GE(store.size(), used + 500);
  EXPECT_EQ(orba::FindPresParams(store, kField), big);
  EXPECT_TRUE(orba::IsValidPresParamStore(store));
}

// One good record, then a damaged one: the damaged record is never read,
// the store is not valid, and the next write drops it.
TEST(PresParamStore, DamagedRecordsAreNeverReadAndDroppedAtTheNextWrite) {
  Bytes good = EmptyStore();
  orba::PutPresParams(&good, kDialog, Font("8.Helv"));
  size_t at = orba::UsedPresParamBytes(good) - 2;
  Bytes sound = good;
  orba::PutPresParams(&sound, kField, {{PP_BACKGROUNDCOLOR, orba::ColourValue(0x112233)}});
  // The field's record: 4 + 12 ids, 4 parameter bytes, one entry of 8 + 4.
  ASSERT_EQ(sound[at], 32);
  struct Case {
    const char* what;
    size_t offset;  // within the field's record
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"record longer than the block", 0, {0xF0, 0xFF}},
      {"record too short for its ids", 0, {16, 0}},
      {"odd parameter offset", 2, {15, 0}},
      {"no id", 2, {4, 0}},
      {"parameter bytes do not fill the record", 16, {11, 0, 0, 0}},
      {"entry longer than the record", 24, {5, 0, 0, 0}},
      {"colour of three bytes", 24, {3, 0, 0, 0}},
      {"colour with a high byte", 31, {1}},
  };
  for (const Case& c : cases) {
    Bytes store = sound;
    std::copy(c.bytes.begin(), c.bytes.end(), store.begin() + static_cast<std::ptrdiff_t>(at + c.offset));
    EXPECT_FALSE(orba::IsValidPresParamStore(store)) << c.what;
    EXPECT_FALSE(orba::FindPresParams(store, kField)) << c.what;
    EXPECT_EQ(orba::FindPresParams(store, kDialog), Font("8.Helv")) << c.what;
    EXPECT_EQ(orba::UsedPresParamBytes(store), at + 2) << c.what;
    orba::PutPresParams(&store, kContainer, Font("9.Helv"));
    EXPECT_TRUE(orba::IsValidPresParamStore(store)) << c.what;
    EXPECT_FALSE(orba::FindPresParams(store, kField)) << c.what;
    EXPECT_EQ(orba::FindPresParams(store, kContainer), Font("9.Helv")) << c.what;
  }
  // A chain that runs to the end of its block without the ending 0.
  Bytes cut(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(orba::UsedPresParamBytes(sound) - 2));
  EXPECT_FALSE(orba::IsValidPresParamStore(cut));
  EXPECT_EQ(orba::FindPresParams(cut, kField), orba::FindPresParams(sound, kField));
}

TEST(PresParamStore, TheWalkStopsBeforeARecordThatPassesTheLimit) {
  Bytes store = EmptyStore();
  orba::PutPresParams(&store, kDialog, Font("8.Helv"));
  size_t first = orba::UsedPresParamBytes(store);
  orba::PutPresParams(&store, kField, Font("8.Helv"));
  EXPECT_EQ(orba::UsedPresParamBytes(store, orba::UsedPresParamBytes(store) - 1), first);
}

TEST(PresParamValues, ColoursAreFourBytesOfRgb) {
  EXPECT_EQ(orba::ColourValue(0x123456), Bytes({0x56, 0x34, 0x12, 0}));
  EXPECT_EQ(orba::ColourFromValue(Bytes({0x56, 0x34, 0x12, 0})), 0x123456u);
  for (const Bytes& bad : {Bytes{1, 2, 3}, Bytes{1, 2, 3, 4}, Bytes{1, 2, 3, 0, 0}})
    EXPECT_FALSE(orba::ColourFromValue(bad));
  EXPECT_TRUE(orba::IsValidPresParamValue(PP_MENUDISABLEDBGNDCOLOR, Bytes{1, 2, 3, 0}));
  EXPECT_FALSE(orba::IsValidPresParamValue(PP_SHADOW, Text("8.Helv")));
  // Types the list does not name take any value of up to 200 bytes.
  EXPECT_TRUE(orba::IsValidPresParamValue(2, Bytes(200, 1)));
  EXPECT_FALSE(orba::IsValidPresParamValue(2, Bytes(201, 1)));
}

TEST(PresParamValues, FontsArePointsDotFaceWithAttributes) {
  struct Case {
    const char* text;
    int points;
    const char* face;
    bool bold, italic, underscore, strikeout;
  };
  const Case good[] = {
      {"10.Helv", 10, "Helv", false, false, false, false},
      {"12.DejaVu Sans Mono.Bold.Italic", 12, "DejaVu Sans Mono", true, true, false, false},
      {"999.A.B.Underscore.Strikeout", 999, "A.B", false, false, true, true},
  };
  for (const Case& c : good) {
    std::optional<orba::FontNameSize> f = orba::FontFromValue(Text(c.text));
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(f->points, c.points) << c.text;
    EXPECT_EQ(f->face, c.face) << c.text;
    EXPECT_EQ(std::vector<bool>({f->bold, f->italic, f->underscore, f->strikeout}),
              std::vector<bool>({c.bold, c.italic, c.underscore, c.strikeout}))
        << c.text;
    EXPECT_EQ(orba::FontValue(*f), Text(c.text)) << c.text;
  }
  for (const char* bad : {"", "Helv", ".Helv", "0.Helv", "1000.Helv", "10.", "10..Bold", "1x.Helv", "10.He\tlv"})
    EXPECT_FALSE(orba::FontFromValue(Text(bad))) << bad;
  EXPECT_FALSE(orba::FontFromValue(Bytes({'8', '.', 'H'}))) << "no terminating zero";
  EXPECT_FALSE(orba::FontFromValue(Bytes({'8', '.', 'H', 0, 'x', 0}))) << "a zero inside";
  EXPECT_FALSE(orba::FontValue({10, std::string(198, 'x')})) << "longer than a value";
  EXPECT_FALSE(orba::FontValue({10, "Serif.Bold"})) << "would read back as another face";
}

}  // namespace
