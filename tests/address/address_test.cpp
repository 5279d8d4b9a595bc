// Address parsing with the own address 2:240/5.0 as the default, and
// comparison with -1 as "any".
#include <gtest/gtest.h>

#include "fido/address.h"

namespace {

constexpr FidoAddress kOwn{2, 240, 5, 0};

struct ParseCase {
  const char* text;
  FidoAddress expected;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, Reads) {
  const ParseCase& c = GetParam();
  FidoAddress a = ParseAddress(c.text, kOwn);
  EXPECT_EQ(FormatAddressWithPoint(a), FormatAddressWithPoint(c.expected)) << "text: \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTest,
    ::testing::Values(ParseCase{"2:246/12.3", {2, 246, 12, 3}}, ParseCase{"246/12", {2, 246, 12, 0}},
                      ParseCase{"12", {2, 240, 12, 0}}, ParseCase{".7", {2, 240, 5, 7}},
                      ParseCase{"12.7", {2, 240, 12, 7}}, ParseCase{"1:*", {1, -1, -1, -1}},
                      ParseCase{"2:246/*", {2, 246, -1, -1}}, ParseCase{"*", {-1, -1, -1, -1}},
                      ParseCase{"246/x", {2, 246, 5, 0}}, ParseCase{"", {2, 240, 5, 0}},
                      // Only the first separator decides; later ones are taken as they come.
                      ParseCase{"2:240:5:7", {2, 240, 5, 7}},
                      // A star for the zone stands for the zone alone.
                      ParseCase{"*:240/9", {-1, 240, 9, 0}},
                      // A star for the node also clears the point, a later number is read.
                      ParseCase{"2:240/*.4", {2, 240, -1, 4}},
                      // Leading blanks, and reading stops at the first non-digit.
                      ParseCase{" 3: 7/ 9x", {3, 7, 9, 0}},
                      // More than five parts: the parts after the fifth are ignored.
                      ParseCase{"2:240/5.7.9.11", {2, 240, 5, 7}}));

struct CompareCase {
  FidoAddress a;
  FidoAddress b;
  int expected;
};

TEST(CompareAddress, FirstDifferingFieldDecidesAndStarMatches) {
  const CompareCase cases[] = {
      {{2, 240, 5, 0}, {2, -1, -1, -1}, 0},
      {{2, 240, 5, 0}, {2, 240, 6, 0}, -1},
      {{2, 241, 1, 0}, {2, 240, 9, 0}, 1},
      {{2, 240, 5, 3}, {2, 240, 5, 0}, 3},
      {{-1, -1, -1, -1}, {7, 8, 9, 10}, 0},
      // 16-bit wrapping difference.
      {{2, 32767, 0, 0}, {2, -32768, 0, 0}, -1},
  };
  for (const CompareCase& c : cases)
    EXPECT_EQ(CompareAddress(c.a, c.b), c.expected)
        << FormatAddressWithPoint(c.a) << " vs " << FormatAddressWithPoint(c.b);
}

TEST(FormatAddress, LeavesOutPointZero) {
  EXPECT_EQ(FormatAddress({2, 240, 5, 0}), "2:240/5");
  EXPECT_EQ(FormatAddress({2, 240, 5, 7}), "2:240/5.7");
}

}  // namespace
