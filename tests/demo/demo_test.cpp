// The demo as the first command runs it without a display: a whole session
// with the answering node, printed; the netmail and the file reach the node,
// its file reaches us, and a profile of the user's own stays as it was.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mail/stored_message.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) { return orba::test::ReadFile(path.string()); }

struct DemoRun {
  int status;
  std::string out;
};

class Demo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user's own folder, with a profile of theirs, is where the demo starts.
    fs::create_directories(root_ / "mine");
    orba::test::WriteFile((root_ / "mine" / "ORBA.INI").string(), "the user's own profile");
  }

  DemoRun RunDemo(const fs::path& dir) {
    const std::string out = (root_ / "demo.out").string();
    const std::string command = "cd '" + (root_ / "mine").string() +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 200 '" ORBA_DEMO
                                "' '" + dir.string() + "' >'" + out + "' 2>&1 </dev/null";
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out)};
  }

  orba::test::TempDir temp_;
  fs::path root_ = temp_.Path();
};

uint16_t Attribute(const fs::path& message) {
  std::string bytes = ReadFile(message);
  StoredMessage m;
  return ParseStoredMessage(bytes, &m) ? m.header.attribute : 0;
}

TEST_F(Demo, HeadlessRunPrintsAWholeSessionAndTouchesNoOwnProfile) {
  const fs::path dir = root_ / "demo";
  DemoRun run = RunDemo(dir);
  ASSERT_EQ(run.status, 0) << run.out;
  // It says what it is and how to go on, on the console and in the log.
  for (const char* text : {"This is the Orba demo.", "Your own system: mkdir -p ~/fido && cd ~/fido && ",
                           "/scripts/run.sh SETUP", "There is no display: orba-poll makes the call"})
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  const std::string log = ReadFile(dir / "ORBA.LOG");
  EXPECT_EQ(log.find("This is the Orba demo."), 20u) << log;
  // The session as orba-poll prints it, from the scan to the launch line.
  for (const char* text : {"Scanning Netmail-folder...", "Msg 1 to 2:5020/999.0", " Connect: CONNECT 38400",
                           " Handshake protocol: EMSI", "ORBA DEMO NODE", "in/WELCOME.TXT",
                           "Session end: sent:", "- OK (rc=00000064 00000000)", "Msg 2 delivered: marked Sent",
                           "Launch: /bin/echo This was the Orba demo."}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    EXPECT_NE(log.find(text), std::string::npos) << text;
  }
  // What travelled.
  int packets = 0;
  for (const auto& e : fs::directory_iterator(dir / "ifcico" / "inb"))
    packets += e.path().extension() == ".pkt";
  EXPECT_EQ(packets, 1);
  EXPECT_EQ(ReadFile(dir / "ifcico" / "inb" / "demo.txt"), ReadFile(dir / "out" / "DEMO.TXT"));
  EXPECT_NE(ReadFile(dir / "in" / "WELCOME.TXT").find("scripts/run.sh SETUP"), std::string::npos);
  EXPECT_NE(Attribute(dir / "netmail" / "1.MSG") & MSG_SENT, 0);
  EXPECT_NE(Attribute(dir / "netmail" / "2.MSG") & MSG_SENT, 0);

  // The user's folder has their profile as it was, and nothing else.
  EXPECT_EQ(ReadFile(root_ / "mine" / "ORBA.INI"), "the user's own profile");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "mine"), fs::directory_iterator()), 1);

  // A second demo starts afresh in the same folder.
  DemoRun again = RunDemo(dir);
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(ReadFile(dir / "ORBA.LOG").find("This is the Orba demo."), 20u);
}

TEST_F(Demo, AFolderThatIsNotTheDemosIsNotEmptied) {
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  orba::test::WriteFile((other / "letter.txt").string(), "keep me");
  DemoRun run = RunDemo(other);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("is not empty and not a demo folder"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(other / "letter.txt"), "keep me");
}

}  // namespace
