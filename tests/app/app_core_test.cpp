// The log file (appending, creation, the write lock) and the rescaling of
// inner windows.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "app/log_file.h"
#include "app/rescale.h"
#include "support/files.h"
#include "support/temp_dir.h"

using namespace orba::test;

TEST(LogFile, CreatesAppendsAndEndsLinesWithCrLf) {
  TempDir dir;
  std::string path = dir.File("ORBA.LOG");
  {
    orba::LogFile f;
    ASSERT_EQ(f.Open(path.c_str()), 0);
    f.WriteLine("03.03.1996 14:05:09 Terminal on COM2");
    f.WriteLine("");
  }
  {
    orba::LogFile f;
    ASSERT_EQ(f.Open(path.c_str()), 0);  // an existing file is appended to
    f.WriteLine("second run");
  }
  EXPECT_EQ(ReadFile(path), "03.03.1996 14:05:09 Terminal on COM2\r\n\r\nsecond run\r\n");
}

TEST(LogFile, SecondProgramCannotOpenALockedLogAndMissingFolderFails) {
  TempDir dir;
  std::string path = dir.File("ORBA.LOG");
  orba::LogFile f;
  ASSERT_EQ(f.Open(path.c_str()), 0);
  // fcntl locks are per process: the second opener is a child.
  pid_t child = fork();
  if (child == 0) {
    orba::LogFile other;
    _exit(other.Open(path.c_str()) == EAGAIN ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  orba::LogFile missing;
  EXPECT_EQ(missing.Open(dir.File("no/such/dir/X.LOG").c_str()), ENOENT);
  missing.WriteLine("dropped");  // a closed log takes lines silently
}

TEST(Rescale, ScalesFromThePlaceBeforeTheResizeAndSnapsNearEdges) {
  struct Case {
    const char* what;
    ChildRect now;
    int ow, oh, nw, nh;
    ChildRect expected;
  };
  const Case cases[] = {
      // Doubling: the child at (0, 300) of 800x600 stays fixed to the top
      // left, so after the resize Qt reports y = 300 + 600 (the height grew).
      {"double", {0, 900, 800, 300}, 800, 600, 1600, 1200, {0, 600, 1600, 600}},
      {"lower half doubled", {0, 600, 800, 300}, 800, 600, 1600, 1200, {0, 0, 1600, 600}},
      // Halving truncates: 333 * 0.5 = 166.
      {"halve", {10, 0, 333, 333}, 800, 600, 400, 300, {5, 150, 166, 150}},
      // A right edge that ends 4 pixels short of the client's edge meets it.
      {"snap right", {0, 0, 398, 100}, 400, 300, 400, 300, {0, 0, 400, 100}},
      {"no snap at 5", {0, 0, 395, 100}, 400, 300, 400, 300, {0, 0, 395, 100}},
      {"snap top", {0, 150, 100, 146}, 400, 300, 400, 300, {0, 150, 100, 150}},
  };
  for (const Case& c : cases) EXPECT_EQ(RescaleChild(c.now, c.ow, c.oh, c.nw, c.nh), c.expected) << c.what;
}
