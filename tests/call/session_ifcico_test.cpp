// Whole calls from the session list to ifcico through the virtual modem
// and through an ISDN port (the CAPI module, whose B channel is TCP): the
// scheduler takes the entry, the Session window leads it through the real
// Dial, Handshake and Zmodem windows, and the session list settles the
// entry.  EMSI and YooHoo sessions with two files each way; a wrong session
// password; a refused ISDN call; a line cut in the middle of a transfer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "mail/add_file.h"
#include "netmail_scenario.h"
#include "our_side.h"
#include "platform/dialog.h"
#include "platform/log.h"
#include "platform/window.h"
#include "ports/ports.h"
#include "session/session_list.h"
#include "session/mailer_commands.h"
#include "session/session_window.h"
#include "session/sessionlist_window.h"
#include "support/files.h"
#include "support/ifcico_peer.h"
#include "support/port_fixture.h"
#include "support/qt_test_app.h"
#include "support/same_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The Qt application has to exist before the window classes are registered. OpenAndRun later
// creates the session list by its class name, so the registration must come before it.
void EnsureSessionApp() {
  EnsureApp();
  RegisterSessionWindow(0);
  RegisterSessionlistWindow(0);
}

// The main window only carries the session list as its child, so each message gets the default
// treatment.
MRESULT MainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

class SessionIfcicoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body but not TearDown, which therefore checks main_
    // before using it.
    ASSERT_TRUE(orba::test::IfcicoPeer::Available()) << "ifcico or socat not installed; scripts/setup.sh installs them";
    EnsureSessionApp();
    peer_ = std::make_unique<orba::test::IfcicoPeer>(dir_);
    // The stamp is 20 characters long: 10 for the date, 8 for the time and 2 spaces. Cutting it
    // off lets Count and InOrder compare from the start of a line. A line of 20 characters or
    // fewer is kept whole. The lock allows lines to be logged from another thread while a test
    // reads them.
    orba::SetLogSink([this](const char* line) {
      std::lock_guard lock(mutex_);
      // Without the time stamp ("dd.mm.yyyy hh:mm:ss ").
      lines_.emplace_back(strlen(line) > 20 ? line + 20 : line);
    });
    // Nobody is there to press a button, so an error box gets the answer 1 at once.
    orba::SetErrorBoxPresenter([](const char*) { return 1; });
  }
  void TearDown() override {
    // Windows go before the ports their sessions run on, and the log sink stays until both are
    // done.
    if (main_) WinDestroyWindow(main_);
    ClosePorts();
    // The environment outlives the test, so a value left here would reach the next one in the same
    // process.
    unsetenv("ORBA_CAPI_CONFIG");
    // The sink holds a pointer to this fixture and must be gone before the fixture is.
    orba::SetLogSink(nullptr);
    orba::SetErrorBoxPresenter(nullptr);
    peer_.reset();
    gConfig.Clear();
    if (HasFailure()) folder_.Keep();
  }

  // ifcico listening, our side configured, ports open, the Sessionlist
  // window running.
  void Start(bool emsi, const std::string& peerPassword) {
    Listen(emsi, peerPassword);
    OpenAndRun();
  }
  // The same with the calls on the ISDN port: the module calls
  // `calledPort` (the peer's unless given).
  void StartIsdn(bool emsi, uint16_t calledPort = 0) {
    Listen(emsi, "Secret");
    // Listen must have run by now: it fills side_, which this call extends, and it gives the peer
    // its port. A calledPort of 0 stands for that port.
    calltest::UseIsdnPort(side_, calledPort != 0 ? calledPort : peer_->port());
    // The variable names the module's settings file and has to be set before OpenAndRun opens the
    // ports.
    setenv("ORBA_CAPI_CONFIG", (side_.dir + "/capi.conf").c_str(), 1);
    OpenAndRun();
    ASSERT_EQ(gConfig.isdnPorts[0].state, PORT_FREE) << LogText();
  }
  // The peer listens first because its port number goes into our configuration. Our password is
  // "Secret" in each test, so peerPassword alone decides whether the two sides agree.
  void Listen(bool emsi, const std::string& peerPassword) {
    peer_->Configure(emsi, peerPassword);
    ASSERT_TRUE(peer_->ListenOnTcp());
    side_ = calltest::ConfigureOurSide(dir_ + "/orba", peer_->port(), "Secret", 60, 3);
    ASSERT_TRUE(calltest::CompileNodelist(side_, ORBA_TOOLS_DIR));
  }
  void OpenAndRun() {
    ASSERT_EQ(OpenPorts(), 0);
    WinRegisterClass(0, "TestMain", MainProc, CS_MDICLIENT, sizeof(void*));
    main_ = WinCreateStdWindow(HWND_DESKTOP, 0, nullptr, "TestMain", "Orba", 0, 0, 100, &mainClient_);
    HWND frame = CreateWindowFromTemplate(IDD_SESSIONLIST_WINDOW, mainClient_, kSessionlistClass);
    // The template gives a frame, but the list's messages go to its client window, so list_ holds
    // the client.
    list_ = WinWindowFromID(frame, FID_CLIENT);
    WinSendMsg(list_, UM_INIT, nullptr, nullptr);
  }
  // Returns the full path, which the tests queue and then look for in the log. A different seed
  // per file gives different contents, so files mixed up on the way would not compare equal.
  std::string OurFile(const std::string& name, size_t size, unsigned seed) {
    return orba::test::MakePatternFile(dir_ + "/out", name, size, seed);
  }

  // Queues the node with status 'E' and `files`, as Transmit does.
  SessionEntry* Queue(const std::vector<std::string>& files) {
    // The request can live on the stack because WinSendMsg returns only after the window has
    // handled it, here with the new entry as its result.
    QueueRequest request{{2, 5020, 999, 0}, 'E'};
    auto* entry = static_cast<SessionEntry*>(WinSendMsg(list_, UM_QUEUE_NODE, MPFROMP(&request), nullptr));
    for (const std::string& f : files) EXPECT_GE(AddFileToEntry(entry, f.c_str(), 0), 0);
    // The files were added behind the list's back, so it is told that the entry has changed.
    WinSendMsg(list_, UM_ENTRY_CHANGED, MPFROMP(entry), nullptr);
    return entry;
  }
  // Compares the pointer only, so it may be asked about an entry that has been removed.
  bool Contains(SessionEntry* entry) { return SessionlistOf(list_)->Contains(entry); }
  // Runs the program until the first session has ended and the list has
  // settled its entry.
  bool RunSession(SessionEntry* entry, int ms = 60000) {
    // The windows and the scheduler run in this thread, so nothing moves unless events are
    // processed here. The time limit turns a call that hangs into a failed test.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      // The log line alone is not enough, as the entry may still have status 'A' when it appears.
      // Contains is asked first, because the status of a removed entry must not be read.
      if (Count("Session end:") > 0 && (!Contains(entry) || entry->status != 'A')) return true;
    }
    return false;
  }
  // Gives a copy, so callers can walk through the lines without the lock while more are being
  // logged.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int Count(const std::string& start) {
    int n = 0;
    // Searching backwards from position 0 can match only at the start of the line. Leading blanks
    // count: " Sending files..." must be given with its blank.
    for (const std::string& l : Lines()) n += l.rfind(start, 0) == 0;
    return n;
  }
  std::string LogText() {
    std::string all;
    for (const std::string& l : Lines()) all += l + "\n";
    return all;
  }
  // True when the lines starting with `starts` appear in this order.
  bool InOrder(const std::vector<std::string>& starts) {
    // Other lines may lie between the wanted ones, and one line meets at most one start. For the
    // starts A, B the log A, x, B takes next from 0 to 2, while B, A leaves it at 1 and fails.
    size_t next = 0;
    for (const std::string& l : Lines())
      if (next < starts.size() && l.rfind(starts[next], 0) == 0) ++next;
    return next == starts.size();
  }

  // Must stay ahead of dir_, which is initialised from it; members are built in the order of their
  // declaration.
  orba::test::TempDir folder_;
  const std::string dir_ = folder_.Path();
  std::unique_ptr<orba::test::IfcicoPeer> peer_;
  calltest::OurSide side_;
  HWND main_ = nullptr, mainClient_ = nullptr, list_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The handshake (EMSI or YooHoo) and the line (virtual modem or ISDN).
struct Call {
  bool emsi;
  bool isdn;
};

// One test body serves all four combinations; the parameter picks only the way to start and the
// log lines that differ.
class BothHandshakes : public SessionIfcicoTest, public ::testing::WithParamInterface<Call> {};

TEST_P(BothHandshakes, TwoFilesEachWayAndTheEntryIsDone) {
  auto [emsi, isdn] = GetParam();
  // Queued before the peer listens, so both files are waiting when our call comes in.
  std::string news = peer_->QueueForUs("news.zip", orba::test::PatternBytes(50000, 1));
  std::string readme = peer_->QueueForUs("readme.txt", orba::test::PatternBytes(999, 2));
  if (isdn) {
    StartIsdn(emsi);
  } else {
    Start(emsi, "Secret");
  }
  // With the archive this makes 3000 + 120000 = 123000 bytes sent; the peer's two files make 50000
  // + 999 = 50999 received. The "Session end:" line must show both sums.
  std::string packet = OurFile("0000abcd.pkt", 3000, 3);
  std::string archive = OurFile("files.arc", 120000, 4);
  SessionEntry* entry = Queue({packet, archive});
  ASSERT_TRUE(RunSession(entry)) << LogText();

  EXPECT_TRUE(InOrder({isdn ? "Session start at port Isdn:" : "Session start at port Net:",
                       " Session for: 2:5020/999.0", " Initializing modem & Dialing 127.0.0.1, TEST SYSOP",
                       isdn ? " Connect: B-channel connected (64000)" : " Connect: CONNECT 33600",
                       " Trying Handshake", emsi ? " Handshake protocol: EMSI" : " Handshake protocol: WaZOO",
                       " Remote=2:5020/999 using ", " Sending files...", "  " + packet + " 3000b ",
                       "  " + archive + " 120000b ", " Receiving files...",
                       "Session end: sent:123000b received:50999b in "}))
      << LogText();
  // A second end would mean that the node was called again although all was delivered.
  EXPECT_EQ(Count("Session end:"), 1);
  EXPECT_NE(LogText().find(" - OK (rc=00000064 00000000)"), std::string::npos) << LogText();
  EXPECT_FALSE(Contains(entry));  // done and removed

  // Every byte arrived on both sides (inbound names in upper case); ifcico
  // logged our files.
  EXPECT_TRUE(orba::test::SameFile(side_.inbound + "NEWS.ZIP", news));
  EXPECT_TRUE(orba::test::SameFile(side_.inbound + "README.TXT", readme));
  // The peer's inbound path needs a slash before the name; ours already ends with its separator.
  EXPECT_TRUE(orba::test::SameFile(peer_->inbound() + "/0000abcd.pkt", packet));
  EXPECT_TRUE(orba::test::SameFile(peer_->inbound() + "/files.arc", archive));
  std::string theirs = peer_->Log();
  EXPECT_NE(theirs.find("zmodem receive: \"0000abcd.pkt\" 3000 bytes"), std::string::npos) << theirs;
  EXPECT_NE(theirs.find("zmodem receive: \"files.arc\" 120000 bytes"), std::string::npos) << theirs;
}

INSTANTIATE_TEST_SUITE_P(EmsiAndYooHoo, BothHandshakes,
                         ::testing::Values(Call{true, false}, Call{false, false}, Call{true, true}, Call{false, true}),
                         [](const auto& info) {
                           // Gives the names Emsi, YooHoo, EmsiIsdn and YooHooIsdn. Googletest
                           // wants them unique and without blanks or punctuation.
                           return std::string(info.param.emsi ? "Emsi" : "YooHoo") + (info.param.isdn ? "Isdn" : "");
                         });

// Here the entry comes from scanning the message base instead of Queue. WriteNetmail needs side_,
// so it follows Start.
TEST_F(SessionIfcicoTest, ScannedNetmailIsDeliveredTossedAndMarked) {
  Start(true, "Secret");
  calltest::NetmailScenario mail = calltest::WriteNetmail(side_, dir_);
  ASSERT_EQ(ScanMsgBase(SessionlistOf(list_)), 1) << LogText();
  // All four messages are for the same node and must share one entry, so that one call delivers
  // them.
  ASSERT_EQ(SessionlistOf(list_)->Entries().size(), 1u) << LogText();
  SessionEntry* entry = SessionlistOf(list_)->Entries().front().get();
  EXPECT_TRUE(InOrder({"Msg 1 to 2:5020/999.0", "Msg 2 to 2:5020/999.0", "Msg 3 to 2:5020/999.0",
                       "\t" + mail.attached + " to 2:5020/999.0", "Msg 4 to 2:5020/999.0",
                       "\toffered.lst request from 2:5020/999.0"}))
      << LogText();
  ASSERT_TRUE(RunSession(entry)) << LogText();
  EXPECT_NE(LogText().find(" - OK (rc=00000064 00000000)"), std::string::npos) << LogText();
  EXPECT_FALSE(Contains(entry)) << "done and removed";
  // The messages are marked or deleted only after the session has ended, when their delivery is
  // known.
  EXPECT_TRUE(InOrder({"Session end:", "Msg 1 delivered: marked Sent", "Msg 2 delivered: deleted (KillSent)",
                       "Msg 3 delivered: marked Sent", "Msg 4 delivered: marked Sent"}))
      << LogText();
  calltest::ExpectNetmailDelivered(mail, side_, *peer_);
}

TEST_F(SessionIfcicoTest, WrongPasswordFailsTheHandshakeAndKeepsTheEntry) {
  Start(true, "Other");
  std::string packet = OurFile("0000abcd.pkt", 3000, 3);
  SessionEntry* entry = Queue({packet});
  ASSERT_TRUE(RunSession(entry)) << LogText();
  EXPECT_NE(LogText().find("Session handshake failed: error (rc=00670066 00000000)"), std::string::npos)
      << LogText();
  // The session must stop at the handshake, before any file is offered.
  EXPECT_EQ(Count(" Sending files..."), 0);
  // Fatal, because the lines below read the entry.
  ASSERT_TRUE(Contains(entry));
  EXPECT_EQ(entry->status, 'W');
  EXPECT_EQ(entry->tries, 1);
  EXPECT_EQ(std::string(entry->files[0].path), packet);
  EXPECT_FALSE(fs::exists(peer_->inbound() + "/0000abcd.pkt"));
}

// Nothing answers the number: the exchange reports the far end busy.
TEST_F(SessionIfcicoTest, RefusedIsdnCallEndsTheDialWithItsCauseAndKeepsTheEntry) {
  uint16_t nobody = 0;
  // The system picks a port and closing the socket leaves it without a listener, so a connection
  // to it is refused.
  int fd = orba::test::Listen(1, &nobody);  // a port that was free a moment ago
  close(fd);
  StartIsdn(true, nobody);
  std::string packet = OurFile("0000abcd.pkt", 3000, 3);
  SessionEntry* entry = Queue({packet});
  ASSERT_TRUE(RunSession(entry)) << LogText();
  EXPECT_TRUE(InOrder({"Session start at port Isdn:", " Initializing modem & Dialing 127.0.0.1, TEST SYSOP",
                       "Dial result: D-Connect failed (3491)", "Session end: sent:0b received:0b in "}))
      << LogText();
  EXPECT_NE(LogText().find(" - Dial failed: negative resultcode (rc=00650065 00000000)"), std::string::npos)
      << LogText();
  ASSERT_TRUE(Contains(entry));
  EXPECT_EQ(entry->status, 'W');
  EXPECT_EQ(entry->tries, 1);
  EXPECT_EQ(std::string(entry->files[0].path), packet);
  EXPECT_EQ(gConfig.isdnPorts[0].state, PORT_FREE) << "given back for the redial";
}

// The parameter is true for the ISDN port and false for the virtual modem.
class LineCut : public SessionIfcicoTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LineCut, DuringTheTransferKeepsTheEntryForItsRedial) {
  if (GetParam()) {
    StartIsdn(true);
  } else {
    Start(true, "Secret");
  }
  // 64 MiB take long enough that the cut falls inside the transfer.
  std::string big = OurFile("big.arc", 64 << 20, 5);
  SessionEntry* entry = Queue({big});
  QElapsedTimer t;
  t.start();
  // Waits until ifcico is really receiving, as a cut during the dial or the handshake would end in
  // another error. After 30 s the check below fails the test.
  while (peer_->BytesReceivingNow() == 0 && t.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_GT(peer_->BytesReceivingNow(), 0u) << LogText();
  peer_->Cut();
  // Only 15 s, as the lost carrier has to be noticed soon and not after the usual minute.
  ASSERT_TRUE(RunSession(entry, 15000)) << LogText();
  EXPECT_NE(LogText().find("Zmodem transfer failed: carrier lost (rc=00660067 00000000)"), std::string::npos)
      << LogText();
  ASSERT_TRUE(Contains(entry));
  EXPECT_EQ(entry->status, 'W');
  EXPECT_EQ(std::string(entry->files[0].path), big);  // still to be sent
  // The broken transfer does not count as sent, so the redial offers the file again.
  EXPECT_EQ(entry->files[0].sent, 0);
}

INSTANTIATE_TEST_SUITE_P(ModemAndIsdn, LineCut, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Isdn" : "Modem"; });

}  // namespace
