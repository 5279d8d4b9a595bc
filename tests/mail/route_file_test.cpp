// The route file's reading: keyword lines, tokens and address lists.
#include "mail/route_file.h"

#include <gtest/gtest.h>

#include <string>

#include "config/config_store.h"

namespace {

class RouteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gConfig.Clear();
    gConfig.mySystem.mainAddress = {2, 240, 5, 0};
  }
};

TEST_F(RouteFileTest, KeywordLinesInAnyCaseFromTheFirstColumn) {
  const std::string text =
      "; comment\r\n"
      " SEND-TO 9:9/9\n"                     // begins with a blank: not a keyword line
      "route-to 2:240/1 2:*\r\r\n\n"
      "SEND-TO-ALL 1:1/1\r"                  // begins with the keyword, so it counts
      "Route-To 2:240/2 *";
  size_t position = 0;
  std::string line;
  ASSERT_EQ(FindRouteLine(text, &position, "ROUTE-TO", &line), 1);
  EXPECT_EQ(line, "ROUTE-TO 2:240/1 2:*");
  ASSERT_EQ(FindRouteLine(text, &position, "ROUTE-TO", &line), 1) << "goes on after the line found";
  EXPECT_EQ(line, "ROUTE-TO 2:240/2 *");
  EXPECT_EQ(FindRouteLine(text, &position, "ROUTE-TO", &line), 0);
  EXPECT_EQ(line, "");

  position = 0;
  ASSERT_EQ(FindRouteLine(text, &position, "SEND-TO", &line), 1);
  EXPECT_EQ(line, "SEND-TO-ALL 1:1/1");
  position = 0;
  EXPECT_EQ(FindRouteLine("", &position, "SEND-TO", &line), 0);
  position = 0;
  ASSERT_EQ(FindRouteLine("SEND-TO " + std::string(300, '1'), &position, "SEND-TO", &line), 1);
  EXPECT_EQ(line.size(), kRouteLineLimit);
}

TEST_F(RouteFileTest, TokensAreSeparatedByBlanksAndTabs) {
  const std::string_view line = " \tROUTE-TO\t 2:240/1  2:* 1:*";
  EXPECT_EQ(TokenAt(line, 1), "ROUTE-TO\t 2:240/1  2:* 1:*");
  EXPECT_EQ(TokenAt(line, 2), "2:240/1  2:* 1:*");
  EXPECT_EQ(TokenAt(line, 3), "2:* 1:*");
  EXPECT_EQ(TokenAt(line, 9), "");
  EXPECT_EQ(FirstToken(TokenAt(line, 2)), "2:240/1");
}

TEST_F(RouteFileTest, AddressListsMatchWithWildcardsAndOwnDefaults) {
  struct Case {
    std::string list;
    FidoAddress address;
    int expected;
  };
  const Case cases[] = {
      {"2:240/*", {2, 240, 17, 3}, 1},
      {"2:240/*", {2, 241, 17, 0}, 0},
      {"*", {7, 1, 1, 1}, 1},
      {"1:1/1  246/12", {2, 246, 12, 0}, 1},  // the zone from the own address
      {"12", {2, 240, 12, 0}, 1},             // and the net
      {"2:240/12", {2, 240, 12, 1}, 0},       // a point is not its boss
      {"2:240/1\t2:240/12", {2, 240, 12, 0}, 0},  // tabs do not separate patterns
      {std::string(95, ' ') + "2:240/12", {2, 240, 12, 0}, 0},  // beyond the first 99 characters
      {"", {2, 240, 5, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(AddressInList(c.list, c.address), c.expected);
  }
}

}  // namespace
