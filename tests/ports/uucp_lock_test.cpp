// UUCP lock files: taken and given back, refused while their owner runs,
// taken over when it is gone.
#include "ports/uucp_lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/fixed_text.h"
#include "support/port_fixture.h"
#include "support/temp_dir.h"

namespace {

// A file that can't be opened gives an empty string, so a missing lock fails a comparison instead
// of stopping the test. Binary mode keeps padding and newline exactly as written.
std::string FileText(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Right-aligns the pid in ten columns: pid 1 becomes nine blanks, "1" and a newline. The unnamed
// stream is closed at the end of the statement, so the text is on disk before Take reads it.
void WriteLock(const std::string& file, pid_t pid) {
  std::ofstream(file) << std::string(10 - std::to_string(pid).size(), ' ') << pid << "\n";
}

// The child has to be reaped: until waitpid collects it, it is a zombie and its pid still counts
// as existing.
pid_t DeadPid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(UucpLock, TakenWithOurPidAndGivenBack) {
  orba::test::TempDir dir{orba::test::EnterDir::kYes};
  std::string file = dir.Path() + "/LCK..ttyS7";
  {
    orba::UucpLock lock;
    ASSERT_EQ(lock.Take("/dev/ttyS7", dir.Path()), 0);
    char expected[16];
    orba::FormatText(expected, "%10d\n", static_cast<int>(getpid()));
    EXPECT_EQ(FileText(file), expected);
    orba::UucpLock second;
    EXPECT_EQ(second.Take("/dev/ttyS7", dir.Path()), EBUSY) << "our own lock counts too";
  }
  // Both locks have been destroyed by now, and the lock file must have gone with them.
  EXPECT_NE(access(file.c_str(), F_OK), 0);
}

TEST(UucpLock, LiveOwnerRefusesStaleOwnerIsReplaced) {
  orba::test::TempDir dir{orba::test::EnterDir::kYes};
  std::string file = dir.Path() + "/LCK..ttyUSB0";
  WriteLock(file, 1);  // init runs as long as the machine does
  orba::UucpLock lock;
  EXPECT_EQ(lock.Take("/dev/ttyUSB0", dir.Path()), EBUSY);
  EXPECT_EQ(FileText(file), "         1\n");

  WriteLock(file, DeadPid());
  EXPECT_EQ(lock.Take("/dev/ttyUSB0", dir.Path()), 0);
  EXPECT_EQ(std::stoi(FileText(file)), getpid());
}

TEST(UucpLock, NoLockFolderMeansNoLock) {
  orba::UucpLock lock;
  EXPECT_EQ(lock.Take("/dev/ttyS0", "/nonexistent-lock-folder"), 0);
}

TEST(UucpLock, NamesFollowTheDevice) {
  EXPECT_EQ(orba::UucpLock::LockName("/dev/ttyS0"), "LCK..ttyS0");
  EXPECT_EQ(orba::UucpLock::LockName("/dev/ttyNONE9"), "LCK..ttyNONE9");
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The pts node exists only while the master is open, so the master is closed last. For
  // "/dev/pts/4", substr(9) leaves "4" and the expected name is "LCK..pts_4".
  std::string pts = ptsname(master);  // "/dev/pts/N"
  orba::test::TempDir dir{orba::test::EnterDir::kYes};
  std::string link = dir.Path() + "/modem";
  ASSERT_EQ(symlink(pts.c_str(), link.c_str()), 0);
  EXPECT_EQ(orba::UucpLock::LockName(link), "LCK..pts_" + pts.substr(9)) << "a link is named by its device";
  close(master);
}

}  // namespace
