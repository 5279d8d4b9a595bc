// The orba-profile tool, run as users run it: on real files, through the
// shell, checking exit status, output and what lands on disk.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "config/profile.h"
#include "config/profile_store.h"
#include "test_files.h"

namespace {

// What one run left behind; status is -1 when the shell did not exit normally.
struct ToolRun {
  int status;
  std::string out, err;
};

// Each test has its own scratch folder, while the runs within a test share the files "stdout" and
// "stderr" there. Tool therefore copies both into its result before another run overwrites them.
class ToolTest : public ::testing::Test {
 protected:
  // Runs the tool with `args` (a shell word list), standard input from
  // `input` if given.
  ToolRun Tool(const std::string& args, const std::string& input = "") {
    std::string tool = std::string(ORBA_TOOLS_DIR) + "/orba-profile/orba-profile";
    std::string out = folder.File("stdout"), err = folder.File("stderr");
    // The tool and output paths are quoted, but `args` is not, so that the shell splits it into
    // words. A path placed in `args` must therefore hold no spaces.
    std::string command = "'" + tool + "' " + args + " >'" + out + "' 2>'" + err + "'";
    if (!input.empty()) command += " <'" + input + "'";
    int status = std::system(command.c_str());
    std::vector<uint8_t> o = ReadBytes(out), e = ReadBytes(err);
    // std::system returns a wait status, not the exit code: exit code 2 arrives as 0x200 on Linux
    // and has to be unpacked.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(o.begin(), o.end()),
            std::string(e.begin(), e.end())};
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = folder.File(name);
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
  }
  // Uses the same file name each time, so a second call in one test replaces the first profile.
  std::string SampleProfile() {
    std::string path = folder.File("ORBA.INI");
    EXPECT_TRUE(WriteConfig(path.c_str(), SampleConfig()));
    return path;
  }
  TempDir folder;
};

TEST_F(ToolTest, DumpAndLoadGiveTheSameProfileAndText) {
  std::string profile = SampleProfile();
  ToolRun dump = Tool("dump " + profile);
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::string text = Write("config.txt", dump.out);

  for (const char* from : {"file", "stdin"}) {
    SCOPED_TRACE(from);
    // A separate name for each round, so the "stdin" round cannot pass on the file that the "file"
    // round wrote.
    std::string copy = folder.File(std::string("COPY-") + from + ".INI");
    ToolRun load = std::string(from) == "file" ? Tool("load " + text + " " + copy) : Tool("load - " + copy, text);
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(ReadBytes(copy), ReadBytes(profile)) << "byte-identical profile";
    ToolRun again = Tool("dump " + copy);
    EXPECT_EQ(again.out, dump.out);
  }
}

TEST_F(ToolTest, NewGivesAProfileOfZeros) {
  ToolRun fresh = Tool("new");
  ASSERT_EQ(fresh.status, 0);
  std::string profile = folder.File("ORBA.INI");
  ASSERT_EQ(Tool("load - " + profile, Write("new.txt", fresh.out)).status, 0);
  // Filled with sample values first, so the zeros checked below can only come from reading the
  // profile.
  gConfig = SampleConfig();
  EXPECT_TRUE(ReadProfile(profile.c_str())) << "every key is there";
  EXPECT_TRUE(gConfig.comPorts.empty());
  EXPECT_EQ(gConfig.mySystem.mainAddress.net, 0);
  EXPECT_EQ(gConfig.mySystem.sysop[0], 0);
  // gConfig is global; clearing it keeps this test's state out of later ones.
  gConfig.Clear();
}

TEST_F(ToolTest, BadLineIsReportedAndNothingIsWritten) {
  // The second line is valid and the bad value stands on the fifth, counting the blank line. So
  // the reported position is checked, and also that good lines before the bad one do not create
  // the file.
  std::string text = Write("config.txt",
                           "[MySystem]\n"
                           "sysop = Anna\n"
                           "\n"
                           "[COMPort 1]\n"
                           "baudRate = 115200\n");
  std::string fresh = folder.File("NEW.INI");
  ToolRun load = Tool("load " + text + " " + fresh);
  EXPECT_EQ(load.status, 2);
  EXPECT_NE(load.err.find(text + ":5: baudRate: \"115200\" is not a number from 0 to 65535"), std::string::npos)
      << load.err;
  EXPECT_FALSE(std::filesystem::exists(fresh));

  // The same for a profile that already exists: a refused load has to leave its bytes as they
  // were.
  std::string profile = SampleProfile();
  std::vector<uint8_t> before = ReadBytes(profile);
  load = Tool("load " + Write("bad.txt", "[Sessions]\n") + " " + profile);
  EXPECT_EQ(load.status, 2);
  EXPECT_NE(load.err.find("bad.txt:1: Sessions: unknown section [Sessions]"), std::string::npos) << load.err;
  EXPECT_EQ(ReadBytes(profile), before);
}

TEST_F(ToolTest, PasswordsAreShownButKeptPrivate) {
  std::string profile = SampleProfile();
  // Standard output gets the passwords together with a warning on standard error. With -o the text
  // is the same but no warning appears, because the file is readable by its owner alone.
  ToolRun piped = Tool("dump " + profile);
  EXPECT_NE(piped.out.find("password = 2:5020/999.0 SECRET"), std::string::npos);
  EXPECT_NE(piped.err.find("2 session password(s) in the clear"), std::string::npos) << piped.err;

  std::string out = folder.File("private.txt");
  ToolRun toFile = Tool("dump " + profile + " -o " + out);
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_TRUE(toFile.err.empty()) << toFile.err;
  std::vector<uint8_t> written = ReadBytes(out);
  EXPECT_EQ(std::string(written.begin(), written.end()), piped.out);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ToolTest, ForeignAndDamagedProfiles) {
  std::string os2 = TestData("os2ini/os2jobj.ini");
  ToolRun list = Tool("list " + os2);
  ASSERT_EQ(list.status, 0) << list.err;
  // One line for each key, 47 in this file; the profile store's own test counts the same number.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 47);
  EXPECT_NE(list.out.find("jstreet / objtitle : 16 bytes\n"), std::string::npos) << list.out;

  ToolRun dump = Tool("dump " + os2);
  EXPECT_EQ(dump.status, 1);
  EXPECT_NE(dump.err.find("holds no application \"Orba\""), std::string::npos) << dump.err;

  // The lengths are given because a plain literal would end at its first zero byte. The 20 header
  // bytes point to an application record at 0x14 = 20, but only four bytes follow, so the record
  // runs past the end of the 24-byte file.
  std::string damaged = Write("DAMAGED.INI", std::string("\xff\xff\xff\xff\x14\0\0\0", 8) + std::string(12, '\0') +
                                                 std::string("\xff\0\0\0", 4));
  dump = Tool("dump " + damaged);
  EXPECT_EQ(dump.status, 1);
  EXPECT_NE(dump.err.find("lies outside the file"), std::string::npos) << dump.err;
  EXPECT_EQ(Tool("dump " + folder.File("MISSING.INI")).status, 1);
}

TEST_F(ToolTest, ProfileThatStopsEarlyIsShownWithAWarning) {
  // Writes the first key alone, so reading has to stop at "Others". That is a warning with exit
  // status 0, unlike the damaged file above, which gives 1.
  std::string profile = folder.File("SHORT.INI");
  HINI ini = PrfCreateProfile(profile.c_str());
  ConfigStore s = SampleConfig();
  EXPECT_TRUE(PrfWriteProfileData(ini, "Orba", "MySystem", &s.mySystem, sizeof s.mySystem));
  ASSERT_TRUE(PrfCloseProfile(ini));
  ToolRun dump = Tool("dump " + profile);
  EXPECT_EQ(dump.status, 0);
  EXPECT_NE(dump.err.find("key \"Others\" is missing; it and what follows it are shown as zero"), std::string::npos)
      << dump.err;
  EXPECT_NE(dump.out.find("sysop = \"Anna Sysop\""), std::string::npos);
}

// Wrong usage exits with 2, as a bad line in a text file does; a profile that cannot be read exits
// with 1.
TEST_F(ToolTest, CommandLine) {
  EXPECT_EQ(Tool("").status, 2);
  EXPECT_EQ(Tool("dump").status, 2);
  EXPECT_EQ(Tool("load onlyone").status, 2);
  ToolRun help = Tool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("tail"), std::string::npos);
}

}  // namespace
