// orba-nlc as a user runs it: compile with lines it cannot read, a point
// list and an own type table, then look up by address and by name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "nodelist_fixture.h"

namespace {

using namespace nodelist_test;
using ::testing::HasSubstr;

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

ToolRun RunNlc(const TempDir& dir, const std::string& arguments) {
  const std::string out = dir.Slash() + "out.txt", err = dir.Slash() + "err.txt";
  const std::string command = std::string(ORBA_NLC) + " " + arguments + " >" + out + " 2>" + err;
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

constexpr char kNodelist[] =
    "Zone,2,Europe,Brussels,Zone_Coordinator,32-2-1111,9600,CM,V34\n"
    "Host,240,Net_240,Berlin,Hans_Host,49-30-2000,9600,CM,V32B\n"
    "Bogus,3,What,Where,Who,1-2-3,9600\n"
    ",5,Five_BBS,Berlin,John_Smith,49-30-5555,2400,XA,V32B,V34\n"
    ",x6,Six,Potsdam,Mary_Smithers,49-331-6666,9600,CM\n"
    ",7,Seven,Potsdam,Short\n"
    ",8,Eight,Potsdam,Eve_Eight,000-10-0-0-8,9600,CM,IBN\n"
    ",9,Nine,Potsdam,Nina_Nine,-Unpublished-,300,ICM,INA:f9.example.org,IFC\n";

constexpr char kPoints[] =
    "Boss,2:240/5\n"
    "Point,1,Point_One,Berlin,Peter_Point,49-30-5501,9600,CM,V32B\n"
    "Point,2,Point_Two,Berlin,Paula_Point,49-30-5502,9600\n";

TEST(OrbaNlc, CompilesReportsBadLinesAndLooksUp) {
  TempDir dir;
  WriteFile(dir.Slash() + "NODELIST.001", kNodelist);
  WriteFile(dir.Slash() + "POINTS.TXT", kPoints);
  WriteFile(dir.Slash() + "TYPES.TXT", "; my own table\nV32B 3, V34 4\nIBN 99\n");
  ToolRun c = RunNlc(dir, "compile " + dir.Slash() + "NODELIST.001 " + dir.Slash() + " " + dir.Slash() +
                          "POINTS.TXT --typedef " + dir.Slash() + "TYPES.TXT");
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_THAT(c.err, HasSubstr("NODELIST.001:3: unknown keyword \"Bogus\""));
  EXPECT_THAT(c.err, HasSubstr("NODELIST.001:5: bad number \"x6\""));
  EXPECT_THAT(c.err, HasSubstr("NODELIST.001:6: too few fields"));
  EXPECT_THAT(c.out, HasSubstr("7 records (2 points)"));
  EXPECT_THAT(c.out, HasSubstr("3 lines skipped; 1 called over TCP (IFC), 1 other Internet nodes keep their listed phone"));

  // Names start with a letter; the own type table gives V32B type 3.
  ToolRun byName = RunNlc(dir, "lookup " + dir.Slash() + " smith");
  EXPECT_EQ(byName.status, 0);
  EXPECT_EQ(byName.out, "2:240/5\t-\t3\t49-30-5555\tFIVE BBS\tJOHN SMITH\tBERLIN\n");

  // Addresses take what they leave out from --own; an Internet "phone"
  // becomes the host to dial, a node with IFC its host and port (the own
  // table has no IFC row, so no type of its own).
  ToolRun net = RunNlc(dir, "lookup " + dir.Slash() + " 240/* --own 2:240/1");
  EXPECT_EQ(net.status, 0);
  EXPECT_EQ(net.out,
            "2:240/0\tHOST,CM\t3\t49-30-2000\tNET 240\tHANS HOST\tBERLIN\n"
            "2:240/5\t-\t3\t49-30-5555\tFIVE BBS\tJOHN SMITH\tBERLIN\n"
            "2:240/5.1\tCM,POINT\t3\t49-30-5501\tPOINT ONE\tPETER POINT\tBERLIN\n"
            "2:240/5.2\tPOINT\t0\t49-30-5502\tPOINT TWO\tPAULA POINT\tBERLIN\n"
            "2:240/8\tCM\t99\t10.0.0.8\tEIGHT\tEVE EIGHT\tPOTSDAM\n"
            "2:240/9\tCM\t0\tf9.example.org:60179\tNINE\tNINA NINE\tPOTSDAM\n");
  ToolRun noPoints = RunNlc(dir, "lookup " + dir.Slash() + " 2:240/5.* --no-points");
  EXPECT_EQ(noPoints.out, "2:240/5\t-\t3\t49-30-5555\tFIVE BBS\tJOHN SMITH\tBERLIN\n");

  // As other compilers do: the unpublished node goes through its host.
  ToolRun asListed = RunNlc(dir, "compile " + dir.Slash() + "NODELIST.001 " + dir.Slash() + " --no-tcp");
  EXPECT_THAT(asListed.out, HasSubstr("0 called over TCP (IFC), 2 other Internet nodes"));
  EXPECT_EQ(RunNlc(dir, "lookup " + dir.Slash() + " 2:240/9").out,
            "2:240/9\tCM\t8\t49-30-2000\t-R-NINE\tNINA NINE\tPOTSDAM\n");

  ToolRun none = RunNlc(dir, "lookup " + dir.Slash() + " 3:*");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
}

TEST(OrbaNlc, ReportsFilesItCannotReadOrWrite) {
  TempDir dir;
  ToolRun missing = RunNlc(dir, "compile " + dir.Slash() + "NODELIST.404 " + dir.Slash());
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("cannot read " + dir.Slash() + "NODELIST.404"));

  WriteFile(dir.Slash() + "NODELIST.001", kNodelist);
  ToolRun noDir = RunNlc(dir, "compile " + dir.Slash() + "NODELIST.001 " + dir.Slash() + "absent/");
  EXPECT_EQ(noDir.status, 1);
  EXPECT_THAT(noDir.err, HasSubstr("cannot write " + dir.Slash() + "absent/NODEX.DAT"));

  ToolRun lookUp = RunNlc(dir, "lookup " + dir.Slash() + "absent 2:240/5");
  EXPECT_EQ(lookUp.status, 1);
  EXPECT_THAT(lookUp.err, HasSubstr("Cannot open nodelist " + dir.Slash() + "absent/NODEX.NDX"));

  EXPECT_EQ(RunNlc(dir, "frobnicate").status, 2);
  EXPECT_EQ(RunNlc(dir, "compile only-one").status, 2);
}

}  // namespace
