// orba-poll as a script runs it: without Qt and without a display (no
// DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM reaches it), its exit codes
// and messages for bad arguments and unusable profiles, and real polls of
// ifcico through the virtual modem.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "config/config_store.h"
#include "config/profile.h"
#include "emsi_answerer.h"
#include "platform/fixed_text.h"
#include "protocols/zmodem_frame.h"
#include "netmail_scenario.h"
#include "our_side.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/ifcico_peer.h"
#include "support/same_file.h"
#include "support/scripted_line.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace orba::test;

const std::string kPoll = std::string(ORBA_TOOLS_DIR) + "/orba-poll/orba-poll";

struct Outcome {
  int code = -1;
  std::string out, err;
};

// Starts orba-poll without a display and without a Qt platform, its output
// going to files of `dir`.
bool StartPoll(ChildProcess& poll, const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), kPoll);
  ChildOptions options;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0)
      options.environment.push_back(v);
  }
  options.output = dir + "/poll.out";
  options.errors = dir + "/poll.err";
  return poll.Start(args, options);
}

Outcome WaitPoll(const std::string& dir, ChildProcess& poll) {
  Outcome o;
  int status = poll.Wait();
  o.code = status < 128 ? status : -1;
  o.out = ReadFile(dir + "/poll.out");
  o.err = ReadFile(dir + "/poll.err");
  return o;
}

Outcome Poll(const std::string& dir, std::vector<std::string> args) {
  ChildProcess poll;
  StartPoll(poll, dir, args);
  return WaitPoll(dir, poll);
}

// The bytes of a debug trace's "W<n>:" and "R<n>:" records, each direction
// joined; false when the trace does not parse.
bool TraceStreams(const std::string& trace, std::string* written, std::string* read) {
  for (size_t at = 0; at < trace.size();) {
    size_t colon = trace.find(':', at);
    if (colon == std::string::npos || (trace[at] != 'W' && trace[at] != 'R')) return false;
    size_t n = std::stoul(trace.substr(at + 1, colon - at - 1));
    if (colon + 1 + n > trace.size()) return false;
    (trace[at] == 'W' ? written : read)->append(trace, colon + 1, n);
    at = colon + 1 + n;
  }
  return true;
}

class PollToolTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) folder_.Keep();
  }
  TempDir folder_;
  const std::string dir_ = folder_.Path();
};

// The session engine runs on the console loop: no Qt library is linked.
TEST_F(PollToolTest, LinksNoQtLibrary) {
  ChildOptions options;
  options.output = dir_ + "/ldd";
  ASSERT_EQ(RunProgram({"ldd", kPoll}, options), 0);
  std::string libraries = ReadFile(dir_ + "/ldd");
  EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
}

TEST_F(PollToolTest, BadArgumentsAndUnusableProfilesExitTwoSayingWhy) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no address to poll"},
      {{"--dir"}, "--dir needs a value"},
      {{"--frobnicate", "2:5020/999"}, "unknown option --frobnicate"},
      {{"2:5020/*"}, "\"2:5020/*\" is not a node address"},
      {{"2:5020/99999"}, "is not a node address"},
      {{"2:5020/999", "/no/such/file"}, "/no/such/file: not a file that can be sent"},
      {{"--dir", "/no/such/dir", "2:5020/999"}, "cannot work in /no/such/dir"},
      {{"--dir", "DIR", "2:5020/999"}, "no profile ORBA.INI in"},
  };
  for (Case c : cases) {
    for (std::string& a : c.args) if (a == "DIR") a = dir_;
    Outcome o = Poll(dir_, c.args);
    EXPECT_EQ(o.code, 2) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  // A complete profile without a port to call on.
  calltest::ConfigureOurSide(dir_, 1);
  gConfig.comPorts.clear();
  ASSERT_TRUE(WriteProfile((dir_ + "/ORBA.INI").c_str()));
  Outcome noPorts = Poll(dir_, {"--dir", dir_, "2:5020/999"});
  EXPECT_EQ(noPorts.code, 2);
  EXPECT_NE(noPorts.err.find("the profile has no ports"), std::string::npos) << noPorts.err;
  gConfig.Clear();
}

TEST_F(PollToolTest, IncompleteProfileAndUnknownNode) {
  calltest::OurSide side = calltest::ConfigureOurSide(dir_, 1);
  ASSERT_TRUE(WriteProfile(side.profile.c_str()));
  // The nodelist does not know the node: nothing to dial.
  ASSERT_TRUE(calltest::CompileNodelist(side, ORBA_TOOLS_DIR));
  Outcome unknown = Poll(dir_, {"--dir", dir_, "2:5020/998"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("2:5020/998 is not in the nodelist"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.out.find("orba-poll: 2:5020/998 is not in the nodelist"), std::string::npos) << unknown.out;

  // A profile cut short (a stored key removed) is refused with the key's name.
  std::string text = ReadFile(side.profile);
  size_t at = text.find("MainWinSWP");
  ASSERT_NE(at, std::string::npos);
  text[at] = 'X';
  FILE* f = fopen(side.profile.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  Outcome cut = Poll(dir_, {"--dir", dir_, "2:5020/999"});
  EXPECT_EQ(cut.code, 2);
  EXPECT_NE(cut.err.find("is not complete: key \"MainWinSWP\" is missing"), std::string::npos) << cut.err;
  gConfig.Clear();
}

// Where no one can answer a box, each is a line of the log and of standard
// error and the run goes on: an unplugged serial device leaves the poll no
// port to call on, and it ends with its exit code.
TEST_F(PollToolTest, AnUnpluggedDeviceIsReportedAndThePollEnds) {
  calltest::OurSide side = calltest::ConfigureOurSide(dir_, 1);
  orba::CopyText(gConfig.comPorts[0].device, "/dev/ttyUSB97");
  ASSERT_TRUE(WriteProfile(side.profile.c_str()));
  gConfig.Clear();
  ASSERT_TRUE(calltest::CompileNodelist(side, ORBA_TOOLS_DIR));
  Outcome o = Poll(dir_, {"--dir", dir_, "2:5020/999"});
  EXPECT_EQ(o.code, 2) << o.out << o.err;
  EXPECT_NE(o.out.find("Error: Cannot open serial port /dev/ttyUSB97 (Net)\nrc=2 "), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("orba-poll: Cannot open serial port /dev/ttyUSB97 (Net) rc=2 "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("no free port"), std::string::npos) << o.err;
}

// ifcico answers 2:5020/999 on loopback; our side is in dir_/orba.
class PollIfcicoTest : public PollToolTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(IfcicoPeer::Available()) << "ifcico or socat not installed; scripts/setup.sh installs them";
    PollToolTest::SetUp();
    peer_ = std::make_unique<IfcicoPeer>(dir_);
  }
  // `isdn`: the calls go through an ISDN port and the CAPI module.
  void StartPeer(bool emsi, const std::string& ourPassword, uint16_t maxRedial = 3, bool isdn = false) {
    peer_->Configure(emsi, ourPassword);
    ASSERT_TRUE(peer_->ListenOnTcp());
    side_ = calltest::ConfigureOurSide(dir_ + "/orba", peer_->port(), "Secret", 1, maxRedial);
    if (isdn) calltest::UseIsdnPort(side_, peer_->port());
    ASSERT_TRUE(WriteProfile(side_.profile.c_str()));
    gConfig.Clear();
    ASSERT_TRUE(calltest::CompileNodelist(side_, ORBA_TOOLS_DIR));
  }
  std::string OurFile(const std::string& name, size_t size, unsigned seed) {
    return MakePatternFile(dir_ + "/out", name, size, seed);
  }

  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  std::unique_ptr<IfcicoPeer> peer_;
  calltest::OurSide side_;
};

TEST_F(PollIfcicoTest, PollWithFilesBothWaysExitsZero) {
  std::string news = peer_->QueueForUs("news.zip", PatternBytes(40000, 1));
  std::string readme = peer_->QueueForUs("readme.txt", PatternBytes(1234, 2));
  StartPeer(true, "Secret");
  std::string packet = OurFile("1234abcd.pkt", 5000, 3);
  std::string archive = OurFile("files.arc", 70000, 4);
  std::string offered = MakePatternFile(dir_ + "/ifcico/pub", "offered.lst", 777, 5);

  Outcome o =
      Poll(dir_, {"--dir", side_.dir, "--debug", "--request", "offered.lst", "2:5020/999", packet, archive});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(SameFile(side_.inbound + "NEWS.ZIP", news));
  EXPECT_TRUE(SameFile(side_.inbound + "README.TXT", readme));
  EXPECT_TRUE(SameFile(peer_->inbound() + "/1234abcd.pkt", packet));
  EXPECT_TRUE(SameFile(peer_->inbound() + "/files.arc", archive));
  // The request went as the node's request file, and ifcico answered it.
  EXPECT_NE(o.out.find("Request offered.lst from 2:5020/999.0"), std::string::npos) << o.out;
  EXPECT_TRUE(SameFile(side_.inbound + "OFFERED.LST", offered));
  // The log goes to standard output and to the log file alike.
  // Each file is logged under its own name; the counts hold every byte, with
  // the request file sent and ifcico's answer to it received.
  for (const std::string& line : {"  " + packet + " 5000b ", "  " + archive + " 70000b ",
                                  "  " + side_.inbound + "NEWS.ZIP 40000b ", "  " + side_.inbound + "OFFERED.LST 777b "})
    EXPECT_EQ(Count(o.out, line), 1) << line << "\n" << o.out;
  std::smatch end;
  ASSERT_TRUE(std::regex_search(o.out, end, std::regex("Session end: sent:([0-9]+)b received:([0-9]+)b in "))) << o.out;
  EXPECT_EQ(std::stol(end[1]), 75000 + 13);  // "offered.lst" CR LF
  EXPECT_GE(std::stol(end[2]), 40000 + 1234 + 777);
  EXPECT_EQ(Count(o.out, "Session end:"), 1) << o.out;
  EXPECT_NE(o.out.find(" - OK (rc=00000064 00000000)"), std::string::npos) << o.out;
  // --debug writes the trace files in the profile's folder.
  EXPECT_NE(o.out.find("Running in Debug-Mode"), std::string::npos);
  EXPECT_GT(fs::file_size(side_.dir + "/ZMODEM.LOG"), 0u);
  EXPECT_GT(fs::file_size(side_.dir + "/ORBA_IO.LOG"), 0u);
  // They are private, and the trace shows neither side's session password
  // ("Secret" both ways) though the line carried them.
  for (const char* trace : {"/ZMODEM.LOG", "/ORBA_IO.LOG"})
    EXPECT_EQ(fs::status(side_.dir + trace).permissions(), fs::perms::owner_read | fs::perms::owner_write) << trace;
  std::string written, read;
  ASSERT_TRUE(TraceStreams(ReadFile(side_.dir + "/ORBA_IO.LOG"), &written, &read));
  for (std::string* stream : {&written, &read}) {
    for (char& c : *stream) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(stream->find("secret"), std::string::npos);
    EXPECT_NE(stream->find("}{******}{8n1,"), std::string::npos) << stream->substr(0, 400);
  }
  std::string logFile = ReadFile(side_.logFile);
  EXPECT_NE(logFile.find(" - OK (rc=00000064 00000000)\r\n"), std::string::npos) << logFile;
}

// Folders of a profile written without their trailing separator are still
// those folders: the nodelist is found in its folder, the request file made
// in the temporary one, and what comes lands in the inbound folder.
TEST_F(PollIfcicoTest, FoldersWithoutTheirSeparatorAreStillFolders) {
  std::string news = peer_->QueueForUs("news.zip", PatternBytes(3000, 1));
  StartPeer(true, "Secret");
  std::string offered = MakePatternFile(dir_ + "/ifcico/pub", "offered.lst", 777, 5);
  ASSERT_TRUE(ReadProfile(side_.profile.c_str()));
  for (char* folder : {gConfig.paths.nodelistPath, gConfig.paths.inboundPath, gConfig.paths.netmailPath,
                       gConfig.paths.tempPath}) {
    std::string text = folder;
    ASSERT_EQ(text.back(), '/');
    text.pop_back();
    orba::CopyText(folder, 60, text);
  }
  ASSERT_TRUE(WriteProfile(side_.profile.c_str()));
  gConfig.Clear();

  Outcome o = Poll(dir_, {"--dir", side_.dir, "--request", "offered.lst", "2:5020/999"});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_EQ(o.out.find("Error:"), std::string::npos) << o.out;
  EXPECT_TRUE(SameFile(side_.inbound + "NEWS.ZIP", news));
  EXPECT_TRUE(SameFile(side_.inbound + "OFFERED.LST", offered));
  for (const auto& e : fs::directory_iterator(side_.dir))
    EXPECT_TRUE(e.is_directory() || e.path().filename().string().rfind("ORBA", 0) == 0) << "glued: " << e.path();
}

// A file that our inbound folder cannot take fails the session, the log
// says why, and ifcico keeps the file: the next call brings it.  An inbound
// folder that does not exist is made.
TEST_F(PollIfcicoTest, AFileTheInboundFolderCannotTakeStaysWithThePeer) {
  std::string news = peer_->QueueForUs("news.zip", PatternBytes(3000, 1));
  StartPeer(true, "Secret");
  std::string inbound = side_.inbound.substr(0, side_.inbound.size() - 1);
  fs::remove_all(inbound);
  WriteFile(inbound, "a file where the folder belongs");
  Outcome blocked = Poll(dir_, {"--dir", side_.dir, "--once", "2:5020/999"});
  EXPECT_EQ(blocked.code, 1) << blocked.out << blocked.err;
  EXPECT_NE(blocked.out.find("  Cannot create the inbound folder " + side_.inbound + ": "), std::string::npos)
      << blocked.out;
  EXPECT_NE(blocked.out.find(" - Zmodem transfer failed: abort (rc=00650067 00000000)"), std::string::npos)
      << blocked.out;

  fs::remove(inbound);
  Outcome made = Poll(dir_, {"--dir", side_.dir, "--once", "2:5020/999"});
  EXPECT_EQ(made.code, 0) << made.out << made.err;
  EXPECT_TRUE(SameFile(side_.inbound + "NEWS.ZIP", news));
}

// The module's settings and directory are found in the profile's folder.
TEST_F(PollIfcicoTest, PollOverAnIsdnPortExitsZero) {
  std::string news = peer_->QueueForUs("news.zip", PatternBytes(30000, 1));
  StartPeer(false, "Secret", 3, true);
  std::string packet = OurFile("1234abcd.pkt", 20000, 3);
  Outcome o = Poll(dir_, {"--dir", side_.dir, "2:5020/999", packet});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(SameFile(side_.inbound + "NEWS.ZIP", news));
  EXPECT_TRUE(SameFile(peer_->inbound() + "/1234abcd.pkt", packet));
  for (const char* line : {"Port Isdn - registered CAPI 0001:Orba ISDN over TCP; ", "Session start at port Isdn:",
                           " Connect: B-channel connected (64000)", " Handshake protocol: WaZOO",
                           " - OK (rc=00000064 00000000)", "Released CAPI 0001 at port Isdn"})
    EXPECT_EQ(Count(o.out, line), 1) << line << "\n" << o.out;
}

TEST_F(PollIfcicoTest, ScanFirstSendsTheNetmailFolder) {
  StartPeer(true, "Secret");
  calltest::OurSide side = calltest::ConfigureOurSide(side_.dir, peer_->port(), "Secret", 1, 3);
  calltest::NetmailScenario mail = calltest::WriteNetmail(side, dir_);
  ASSERT_TRUE(WriteProfile(side.profile.c_str()));

  Outcome o = Poll(dir_, {"--dir", side_.dir, "--scan", "2:5020/999"});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("Scanning Netmail-folder...\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Msg 1 to 2:5020/999.0\n"), std::string::npos) << o.out;
  calltest::ExpectNetmailDelivered(mail, side, *peer_);

  // Without a route file the scan stops at once: the poll still goes, and
  // the exit code tells.
  std::filesystem::remove(gConfig.paths.routeFile);
  Outcome noRoute = Poll(dir_, {"--dir", side_.dir, "--scan", "--once", "2:5020/999"});
  EXPECT_EQ(noRoute.code, 1) << noRoute.out;
  EXPECT_NE(noRoute.out.find("Error: Cannot open routefile"), std::string::npos) << noRoute.out;
  EXPECT_NE(noRoute.err.find("the netmail scan stopped early"), std::string::npos) << noRoute.err;
  EXPECT_NE(noRoute.out.find(" - OK (rc=00000064 00000000)"), std::string::npos) << noRoute.out;
  gConfig.Clear();
}

TEST_F(PollIfcicoTest, WrongPasswordExitsOneAfterOneSessionOrAllRedials) {
  StartPeer(true, "Other", 2);
  Outcome once = Poll(dir_, {"--dir", side_.dir, "--once", "2:5020/999"});
  EXPECT_EQ(once.code, 1) << once.out;
  EXPECT_EQ(Count(once.out, "Session end:"), 1) << once.out;
  EXPECT_NE(once.out.find("Session handshake failed: error"), std::string::npos) << once.out;

  // Without --once the scheduler calls again until the profile's two calls
  // are used up and the node is undialable.
  Outcome all = Poll(dir_, {"--dir", side_.dir, "2:5020/999"});
  EXPECT_EQ(all.code, 1) << all.out;
  EXPECT_EQ(Count(all.out, "Session handshake failed: error"), 2) << all.out;
}

// One Zmodem header as our engines write it.
std::string ZmodemHeaderBytes(uint8_t form, const orba::ZmodemHeader& header) {
  return ScriptedLine::WrittenBy([&](orba::Line& l) { orba::SendHeader(l, form, header); });
}

// A transfer that breaks off fails the session, and the file stays queued:
// a remote that hangs up right after the handshake (the virtual modem's
// "NO CARRIER" and echo are not taken for Zmodem), one that cancels, and
// one that refuses the file and then never answers our ZFIN with its own
// (it invites again each time).
TEST_F(PollToolTest, TransferThatBreaksOffFailsTheSession) {
  struct Case {
    const char* what;
    std::function<void(int)> remote;
    const char* end;
  } cases[] = {
      {"hangs up", [](int) {}, "Zmodem transfer failed: carrier lost (rc=00660067 00000000)"},
      {"cancels",
       [](int fd) {
         std::string cancel(8, '\x18');
         cancel += std::string(10, '\b');
         (void)!write(fd, cancel.data(), cancel.size());
         calltest::EmsiAnswerer::DrainUntilHangUp(fd, 30000);
       },
       "Zmodem transfer failed: abort (rc=00650067 00000000)"},
      {"never answers ZFIN",
       [](int fd) {
         using calltest::EmsiAnswerer;
         const std::string invite =
             ZmodemHeaderBytes(orba::ZHEX, orba::ZmodemHeader{0, orba::ZRINIT, {0, 0, 0, orba::CANFC32}});
         const std::string skip = ZmodemHeaderBytes(orba::ZHEX, orba::MakeHeader(orba::ZSKIP));
         const std::string fin = ZmodemHeaderBytes(orba::ZHEX, orba::MakeHeader(orba::ZFIN));
         std::string seen;
         if (!EmsiAnswerer::ReadUntil(fd, seen, ZmodemHeaderBytes(orba::ZHEX, orba::MakeHeader(orba::ZRQINIT)), 20000))
           return;
         (void)!write(fd, invite.data(), invite.size());
         if (!EmsiAnswerer::ReadUntil(fd, seen, ZmodemHeaderBytes(orba::ZBIN32, orba::MakeHeader(orba::ZFILE)), 20000))
           return;
         (void)!write(fd, skip.data(), skip.size());
         seen.clear();
         while (EmsiAnswerer::ReadUntil(fd, seen, fin, 30000)) {
           seen.clear();
           (void)!write(fd, invite.data(), invite.size());
         }
       },
       "Zmodem transfer failed: abort (rc=00650067 00000000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calltest::EmsiAnswerer remote(c.remote);
    calltest::OurSide side = calltest::ConfigureOurSide(dir_, remote.port());
    ASSERT_TRUE(WriteProfile(side.profile.c_str()));
    gConfig.Clear();
    ASSERT_TRUE(calltest::CompileNodelist(side, ORBA_TOOLS_DIR));
    std::string file = MakePatternFile(dir_ + "/out", "mail.pkt", 50000, 1);
    Outcome o = Poll(dir_, {"--dir", dir_, "--once", "2:5020/999", file});
    EXPECT_TRUE(remote.handshakeDone()) << o.out;
    EXPECT_EQ(o.code, 1) << o.out << o.err;
    EXPECT_NE(o.out.find("Session end: sent:0b received:0b in "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(c.end), std::string::npos) << o.out;
    EXPECT_TRUE(fs::exists(file));
  }
}

// A remote that takes the call and never says a word: the handshake runs
// until orba-poll is told to end.
TEST_F(PollToolTest, SignalDuringASessionEndsItCleanly) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), len), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  calltest::OurSide side = calltest::ConfigureOurSide(dir_, ntohs(a.sin_port));
  ASSERT_TRUE(WriteProfile(side.profile.c_str()));
  gConfig.Clear();
  ASSERT_TRUE(calltest::CompileNodelist(side, ORBA_TOOLS_DIR));

  ChildProcess poll;
  ASSERT_TRUE(StartPoll(poll, dir_, {"--dir", dir_, "2:5020/999"}));
  auto start = std::chrono::steady_clock::now();
  while (ReadFile(dir_ + "/poll.out").find(" Trying Handshake") == std::string::npos &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  poll.Signal(SIGTERM);
  Outcome o = WaitPoll(dir_, poll);
  close(listener);
  EXPECT_EQ(o.code, 1) << o.out << o.err;
  EXPECT_NE(o.out.find("Session aborted: by user (rc=006A0068 00000000)"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Exit"), std::string::npos) << o.out;
  EXPECT_NE(ReadFile(side.logFile).find("Session aborted: by user"), std::string::npos);
}

}  // namespace
