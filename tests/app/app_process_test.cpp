// The real `orba` program in a folder of its own (offscreen): the log's
// lines of a run, ending on SIGTERM as on closing the window, the saved
// place, and the DEBUG word.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "config/config_store.h"
#include "config/profile.h"
#include "platform/fixed_text.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono;
using namespace orba::test;

class Program {
 public:
  explicit Program(const std::vector<std::string>& words) {
    std::vector<std::string> args{std::string(ORBA_BUILD_DIR) + "/src/app/orba"};
    args.insert(args.end(), words.begin(), words.end());
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_TRUE(child_.Start(args));
  }
  // The exit status after the signal; -1 when it did not end within 10 s.
  int Terminate(int signal = SIGTERM) {
    if (!child_.Started()) return -1;
    child_.Signal(signal);
    return child_.Wait(10000);
  }

 private:
  ChildProcess child_;
};

void WriteProfileAt(int x, int y, int cx, int cy) {
  gConfig.Clear();
  orba::CopyText(gConfig.paths.logFile, "ORBA.LOG");
  gConfig.mainWinSwp = {0, cy, cx, y, x, 0, 0, 0, 0};
  ASSERT_TRUE(WriteProfile("ORBA.INI"));
}

// Waits until the log holds a line with `text`.
bool LogShows(const std::string& text) {
  for (int i = 0; i < 400; ++i) {
    if (ReadFile("ORBA.LOG").find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return false;
}

TEST(Program, SigtermAndSigintEndLikeClosingTheWindowAndSaveThePlace) {
  TempDir dir(EnterDir::kYes);
  WriteProfileAt(60, 50, 640, 400);
  {
    Program orba({});
    ASSERT_TRUE(LogShows("Start Orba"));
    EXPECT_EQ(orba.Terminate(), 0);
  }
  std::vector<std::string> lines = CrLfLines(ReadFile("ORBA.LOG"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(LogMessage(lines[0]).rfind("Start Orba 1.0/tam Rev:16 Compiled:", 0), 0u) << lines[0];
  EXPECT_EQ(LogMessage(lines[1]), "Exit");
  EXPECT_EQ(lines[2], "");
  // The profile was written again, with the place the window had.
  gConfig.Clear();
  ASSERT_TRUE(ReadProfile("ORBA.INI"));
  EXPECT_EQ(gConfig.mainWinSwp.x, 60);
  EXPECT_EQ(gConfig.mainWinSwp.y, 50);
  EXPECT_EQ(gConfig.mainWinSwp.cx, 640);
  EXPECT_EQ(gConfig.mainWinSwp.cy, 400);

  // A second run appends to the same log after the empty line; Ctrl+C ends
  // it the same way.
  {
    Program orba({"debug"});
    ASSERT_TRUE(LogShows("Running in Debug-Mode"));
    EXPECT_EQ(orba.Terminate(SIGINT), 0);
  }
  lines = CrLfLines(ReadFile("ORBA.LOG"));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(LogMessage(lines[3]).rfind("Start Orba", 0), 0u);
  EXPECT_EQ(LogMessage(lines[4]), "Running in Debug-Mode");
  EXPECT_EQ(LogMessage(lines[5]), "Exit");
}

// A second orba, or an orba-poll, in the folder of a running orba says so
// and ends without touching the log or the profile.
TEST(Program, ASecondOrbaInTheSameFolderSaysSoAndTouchesNothing) {
  TempDir dir(EnterDir::kYes);
  WriteProfileAt(60, 50, 640, 400);
  Program first({});
  ASSERT_TRUE(LogShows("Start Orba"));
  const std::string profile = ReadFile("ORBA.INI"), log = ReadFile("ORBA.LOG");
  const auto profileTime = std::filesystem::last_write_time("ORBA.INI");

  struct Case {
    std::vector<std::string> argv;
    int status;
  } cases[] = {{{std::string(ORBA_BUILD_DIR) + "/src/app/orba", "debug"}, 1},
               {{std::string(ORBA_BUILD_DIR) + "/tools/orba-poll/orba-poll", "2:240/5"}, 2}};
  for (const Case& c : cases) {
    ChildOptions options;
    options.errors = dir.File("second.err");
    ChildProcess second;
    ASSERT_TRUE(second.Start(c.argv, options));
    EXPECT_EQ(second.Wait(10000), c.status) << c.argv[0];
    std::string said = ReadFile("second.err");
    EXPECT_NE(said.find("Orba is already running in " + std::filesystem::current_path().string()), std::string::npos)
        << said;
    EXPECT_EQ(ReadFile("ORBA.LOG"), log);
    EXPECT_EQ(ReadFile("ORBA.INI"), profile);
    EXPECT_EQ(std::filesystem::last_write_time("ORBA.INI"), profileTime);
    EXPECT_FALSE(std::filesystem::exists("ORBA_IO.LOG"));
  }
  EXPECT_EQ(first.Terminate(), 0);
  EXPECT_EQ(LogMessage(CrLfLines(ReadFile("ORBA.LOG"))[1]), "Exit") << "the first one ends as always";
}

TEST(Program, WithoutProfileSigtermDuringTheNotebookStillEnds) {
  TempDir dir(EnterDir::kYes);
  Program orba({});
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_EQ(orba.Terminate(), 0);
}

}  // namespace
