// The session controller driven through its messages, with phase windows of
// the test that report chosen results.
#include "session/session_controller.h"

#include <cerrno>
#include <optional>

#include "ports/dialer.h"
#include "protocols/handshake_controller.h"
#include "protocols/zmodem_transfer.h"
#include "session/session_list.h"
#include "session/session_result.h"
#include "session_support.h"

namespace {

// Drives a SessionController by messages alone, with fake windows and with services that record
// their calls or do nothing. Start() hands it the entry; it then builds a phase window and starts
// it with a pointer into its SessionBlock. The test plays the phase: it fills that part of Block()
// first and then calls Report(), because the controller reads the results while it handles the
// report. A good result, 100, leads from dialing to handshake, Zmodem sending and Zmodem
// receiving; other results end the session. The tests then compare the log, the destroyed windows
// and the message to the list.
const HWND kSession = FakeWindow(10);
const HWND kList = FakeWindow(7);

class SessionControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Also called by table tests between their cases: starts from nothing.
    log_.lines.clear();
    log_.boxes.clear();
    backend_.posted.clear();
    phases_.clear();
    phaseStarts_.clear();
    listGot_.clear();
    destroyed_.clear();
    fields_.clear();
    frameDestroyed_ = false;
    launchResult_ = 0;
    missingPhase_.reset();
    gConfig.Clear();
    AddComPort("MODEM1");
    AddModemProfile({"MODEM1"}, {4});
    entry_ = {};
    entry_.listWindow = kList;
    entry_.sessionWindow = FakeWindow(11);
    entry_.status = 'A';
    // Index 0 is the port added above, so the log names MODEM1.
    entry_.port = {PORT_COM, 0, 0};
    NodeRecord& node = entry_.node;
    node.address = {2, 240, 5, 0};
    node.nodeFlags = NODE_FLAG_CM;
    orba::CopyText(node.phone, "49-30-555");
    orba::CopyText(node.sysopName, "Jane Miller");
    orba::CopyText(node.systemName, "Test BBS");
    orba::CopyText(node.city, "Berlin");

    SessionServices services;
    services.buildPhase = [this](PhaseKind kind) {
      // An empty missingPhase_ equals no kind, so normally each window gets built. A refused
      // window is not counted in phases_.
      if (kind == missingPhase_) return PhaseWindow{nullptr, nullptr};
      // Numbering by the windows built so far keeps the handles distinct: the third one gets 102
      // and 202.
      intptr_t n = static_cast<intptr_t>(phases_.size());
      PhaseWindow w{FakeWindow(100 + n), FakeWindow(200 + n)};
      phases_.push_back(kind);
      // The handler notes the start message and does nothing else, so a phase lasts until the test
      // reports its end. It captures w by value because it outlives this call.
      backend_.Register(w.client, [this, w](ULONG msg, MPARAM mp1, MPARAM) {
        phaseStarts_.push_back({w.client, msg, mp1, nullptr});
        return nullptr;
      });
      return w;
    };
    services.destroyWindow = [this](HWND w) { destroyed_.push_back(w); };
    services.destroySessionFrame = [this] { frameDestroyed_ = true; };
    services.showClient = [this](bool visible) { visible_ = visible; };
    services.setField = [this](int id, const std::string& text) { fields_[id] = text; };
    services.flushOutput = [](const PortId&) {};
    services.flushInput = [](const PortId&) {};
    // Hang-up and launch write marker lines into the same log as the controller, which lets a test
    // check their place among the real log lines.
    services.hangUp = [this](const PortId&) { log_.lines.push_back("<hang-up>"); };
    services.wait = [](int) {};
    // The clock stands still unless a test moves now_, so durations come out exact.
    services.now = [this] { return now_; };
    services.launch = [this](const char* program, const char* arguments) {
      log_.lines.push_back(std::string("<launch ") + program + " " + arguments + ">");
      return launchResult_;
    };
    controller_ = std::make_unique<SessionController>(kSession, services);
    backend_.Register(kSession, [this](ULONG msg, MPARAM mp1, MPARAM mp2) { return controller_->Handle(msg, mp1, mp2); });
    // The list is a mere recorder here: nothing reacts to the end of a session, and entry_ stays
    // as the controller left it.
    backend_.Register(kList, [this](ULONG msg, MPARAM mp1, MPARAM mp2) {
      listGot_.push_back({kList, msg, mp1, mp2});
      return nullptr;
    });
  }

  // The service callbacks write to members declared after controller_, which would be destroyed
  // before it. Resetting it here keeps them alive while the controller goes away.
  void TearDown() override { controller_.reset(); }

  // A phase window reports its end the way the real ones do: posted.
  void Report(ULONG msg, uint16_t result) {
    // Posting queues the report, and Pump() delivers it, so the controller has handled it when
    // Report() returns.
    WinPostMsg(kSession, msg, MPFROMLONG(result), nullptr);
    backend_.Pump();
  }
  void Start() {
    // Sending runs the handler before the call returns; Pump() then delivers what was posted
    // meanwhile. The controller gets a pointer to entry_, so tests see its changes there.
    WinSendMsg(kSession, UM_SESSION_START, MPFROMP(&entry_), nullptr);
    backend_.Pump();
  }
  void DialAndConnect() {
    Start();
    // Goes in before the report, since the controller logs this text when it handles UM_DIAL_DONE.
    orba::CopyText(Block().dial.resultText, "CONNECT 33600");
    Report(UM_DIAL_DONE, 100);
  }
  SessionBlock& Block() { return controller_->Block(); }
  // Returns the first end line, or an empty string while the session has not ended. rfind with
  // position 0 matches at the start of the line only.
  std::string EndLine() const {
    for (const std::string& line : log_.lines) {
      if (line.rfind("Session end:", 0) == 0) return line;
    }
    return "";
  }

  FakeBackend backend_;
  CaughtLog log_;
  SessionEntry entry_;
  std::unique_ptr<SessionController> controller_;
  std::vector<PhaseKind> phases_;
  std::vector<Message> phaseStarts_;
  std::vector<Message> listGot_;
  std::vector<HWND> destroyed_;
  std::map<int, std::string> fields_;
  bool frameDestroyed_ = false;
  bool visible_ = false;
  // SetUp() does not reset the clock; the tests rely on differences and on equality with now_, not
  // on its value.
  int64_t now_ = 1'800'000'000;
  int launchResult_ = 0;
  std::optional<PhaseKind> missingPhase_;
};

TEST_F(SessionControllerTest, EmsiSessionOfSeventyFiveSecondsLogsEveryStepInOrder) {
  DialAndConnect();
  ASSERT_EQ(phaseStarts_.size(), 2u);
  EXPECT_EQ(phaseStarts_[0].msg, UM_DIAL_START);
  // The phase gets the address of the controller's own block, not a copy, and leaves its results
  // there.
  EXPECT_EQ(phaseStarts_[0].mp1, &Block().dial);
  EXPECT_STREQ(Block().dial.phone, "49-30-555");
  EXPECT_EQ(Block().dial.sessionWindow, kSession);
  EXPECT_EQ(phaseStarts_[1].msg, UM_HS_START);
  EXPECT_EQ(Block().handshake.calledAddress.node, 5);
  EXPECT_EQ(fields_[kFieldAddress], "2:240/5.0");
  EXPECT_EQ(fields_[kFieldCity], "Berlin");

  HandshakeResult& hs = Block().handshake;
  hs.protocolKind = PROTOCOL_EMSI;
  hs.remoteAddress = {2, 240, 5, 0};
  orba::CopyText(hs.remoteMailer, "Orba");
  orba::CopyText(hs.remoteVersion, "1.0");
  orba::CopyText(hs.remoteSystem, "Test BBS");
  orba::CopyText(hs.remoteCity, "Berlin");
  orba::CopyText(hs.remoteSysop, "Jane Miller");
  orba::CopyText(hs.remotePhone, "49-30-555");
  orba::CopyText(hs.remoteFlags, "CM,XA");
  // Stored as 33600 - 65536 = -31936; the log line below must still say 33600.
  hs.remoteBaud = static_cast<int16_t>(33600);  // above 32767: shown unsigned
  hs.transferCaps = CAPS_ZEDZIP | CAPS_ZEDZAP;
  Report(UM_HS_DONE, 100);
  ASSERT_EQ(phaseStarts_.size(), 3u);
  EXPECT_EQ(phaseStarts_[2].msg, UM_ZM_SEND);
  // The transfer works on the entry's own file array, not on a copy.
  EXPECT_EQ(Block().transfer.fileList, entry_.files);
  // Both capabilities are offered and ZedZap wins: mode 1, where ZedZip alone gives 0.
  EXPECT_EQ(Block().transfer.blockMode, 1);

  TransferArea& transfer = Block().transfer;
  // The percent sign must reach the log unchanged, which it would not if the path were used as a
  // format string.
  orba::CopyText(transfer.lastFile.path, "/out/50%DONE.PKT");
  transfer.lastFile.size = 1000;
  transfer.lastFile.cps = 950;
  transfer.direction = TransferDirection::kSending;
  // Sent rather than posted, so the file is logged and its 1000 bytes are counted before the end
  // of sending is reported.
  WinSendMsg(kSession, UM_FILE_DONE, MPFROMLONG(orba::kFileSent), nullptr);
  Report(UM_ZM_SEND_DONE, 100);
  ASSERT_EQ(phaseStarts_.size(), 4u);
  EXPECT_EQ(phaseStarts_[3].msg, UM_ZM_RECEIVE);
  EXPECT_EQ(phaseStarts_[3].hwnd, phaseStarts_[2].hwnd) << "the same Zmodem window receives";
  // Moved before the last report, because that report ends the session: 75 seconds become 01:15.
  now_ += 75;
  Report(UM_ZM_RECEIVE_DONE, 100);

  // "Session for" keeps the point .0, while "Remote=" leaves it out. In the result code the high
  // word is the reason and the low word the phase: 00000064 is reason 0 in phase 100, a good end.
  std::vector<std::string> expected = {
      "Session start at port MODEM1:",
      " Session for: 2:240/5.0",
      " Initializing modem & Dialing 49-30-555, Jane Miller",
      " Connect: CONNECT 33600",
      " Trying Handshake",
      " Handshake protocol: EMSI",
      " Remote=2:240/5 using Orba 1.0",
      "  Test BBS,Berlin,Jane Miller,49-30-555,33600,CM,XA",
      " Sending files...",
      "  /out/50%DONE.PKT 1000b 950CPS",
      " Receiving files...",
      "<hang-up>",
      "Session end: sent:1000b received:0b in 01:15min - OK (rc=00000064 00000000)",
  };
  EXPECT_EQ(log_.lines, expected);
  EXPECT_EQ(entry_.bytesSent, 1000u);
  EXPECT_EQ(entry_.lastTime, now_) << "the end of the session";
  EXPECT_FALSE(visible_);
  EXPECT_EQ(destroyed_.size(), 3u) << "dial, handshake and Zmodem windows";
  ASSERT_EQ(listGot_.size(), 1u);
  EXPECT_EQ(listGot_[0].msg, UM_SESSION_END);
  // The list gets the same result code as the log line, here 0 * 65536 + 100.
  EXPECT_EQ(LONGFROMMP(listGot_[0].mp1), 100);
  EXPECT_EQ(listGot_[0].mp2, &entry_);
}

TEST_F(SessionControllerTest, PhaseFailuresEndWithTheirTexts) {
  struct Case {
    std::vector<std::pair<ULONG, uint16_t>> reports;
    size_t phaseWindows;  // built and destroyed; one Zmodem window sends and receives
    const char* tail;
  };
  // The reported result becomes the high word and the failed phase the low word: a dial timeout is
  // 102 (0066) in phase 101 (0065). The meaning of a number depends on the phase: 101 is "no
  // protocol" in the handshake but "abort" in the transfer.
  const Case cases[] = {
      {{{UM_DIAL_DONE, 102}}, 1, "Dial failed: timeout (rc=00660065 00000000)"},
      {{{UM_DIAL_DONE, 100}, {UM_HS_DONE, 101}}, 2, "Session handshake failed: no protocol (rc=00650066 00000000)"},
      {{{UM_DIAL_DONE, 100}, {UM_HS_DONE, 100}, {UM_ZM_SEND_DONE, 101}}, 3,
       "Zmodem transfer failed: abort (rc=00650067 00000000)"},
      {{{UM_DIAL_DONE, 100}, {UM_HS_DONE, 100}, {UM_ZM_SEND_DONE, 100}, {UM_ZM_RECEIVE_DONE, 102}}, 3,
       "Zmodem transfer failed: carrier lost (rc=00660067 00000000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    // Clears the log, the recorded windows and the entry, so the counts below belong to this case
    // alone.
    SetUp();
    Start();
    orba::CopyText(Block().dial.resultText, "NO CARRIER");
    for (auto [msg, result] : c.reports) Report(msg, result);
    std::string end = EndLine();
    // Compares the tail only; byte counts and duration come before it.
    EXPECT_EQ(end.substr(end.size() - std::strlen(c.tail)), c.tail) << end;
    ASSERT_GE(log_.lines.size(), 2u);
    EXPECT_EQ(log_.lines[log_.lines.size() - 2], "<hang-up>") << "the line is dropped before the end line";
    EXPECT_EQ(phases_.size(), c.phaseWindows);
    EXPECT_EQ(destroyed_.size(), c.phaseWindows) << "every phase window is gone";
    ASSERT_EQ(listGot_.size(), 1u);
  }
  EXPECT_EQ(log_.lines.size(), 12u);  // the last case: start to receive, hang-up and end
}

TEST_F(SessionControllerTest, APhaseWindowThatCannotBeBuiltEndsTheSession) {
  struct Case {
    PhaseKind missing;
    const char* tail;
  };
  // The reason stays 0 because no window reported one, so the text falls back to "very unknown
  // error" under the name of the phase that could not start.
  const Case cases[] = {{PhaseKind::kDial, "Dial failed: very unknown error (rc=00000065 00000000)"},
                        {PhaseKind::kHandshake, "Session handshake failed: very unknown error (rc=00000066 00000000)"},
                        {PhaseKind::kZmodem, "Zmodem transfer failed: very unknown error (rc=00000067 00000000)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    SetUp();
    missingPhase_ = c.missing;
    DialAndConnect();
    // With the dial window missing, both this report and the one in DialAndConnect() come after
    // the end; with the handshake window missing, this one does. With the Zmodem window missing,
    // it is this report that asks for the window and so ends the session.
    Report(UM_HS_DONE, 100);
    std::string end = EndLine();
    EXPECT_EQ(end.substr(end.size() - std::strlen(c.tail)), c.tail) << end;
    EXPECT_EQ(listGot_.size(), 1u);
    EXPECT_EQ(log_.lines.back(), end) << "late reports after the end lead nowhere";
  }
}

TEST_F(SessionControllerTest, DialFailureLogsTheModemsAnswer) {
  Start();
  orba::CopyText(Block().dial.resultText, "NO CARRIER");
  Report(UM_DIAL_DONE, 101);
  // Fourth line, after the session start, the address and the dialing line.
  EXPECT_EQ(log_.lines[3], "Dial result: NO CARRIER");
  EXPECT_EQ(EndLine(), "Session end: sent:0b received:0b in 00:00min - Dial failed: negative resultcode (rc=00650065 00000000)");
}

TEST_F(SessionControllerTest, ClosingWhileDialingAbortsByUserOnce) {
  Start();
  // A failure is posted and not yet handled when the user closes the window.
  WinSendMsg(kSession, UM_DIAL_DONE, MPFROMLONG(101), nullptr);
  // No Pump() comes between the two sends, so the user's abort has to win over the failure still
  // waiting. Its code is reason 106 (006A) in phase 104 (0068). The Pump() below then delivers the
  // old message, which must not add a second end line.
  WinSendMsg(kSession, WM_CLOSE, nullptr, nullptr);
  backend_.Pump();
  std::string end = EndLine();
  EXPECT_NE(end.find("Session aborted: by user (rc=006A0068 00000000)"), std::string::npos) << end;
  int endLines = 0;
  for (const std::string& line : log_.lines) endLines += line.rfind("Session end:", 0) == 0;
  EXPECT_EQ(endLines, 1);
  ASSERT_EQ(listGot_.size(), 1u);
  EXPECT_TRUE(frameDestroyed_);
  EXPECT_EQ(entry_.sessionWindow, nullptr) << "the list must not destroy the frame again";

  // The same close without a failure under way: the dial window is still at work and has to be
  // destroyed by the abort.
  SetUp();
  Start();
  WinSendMsg(kSession, WM_CLOSE, nullptr, nullptr);
  backend_.Pump();
  EXPECT_EQ(destroyed_.size(), 1u) << "the dial window is ended";
  EXPECT_NE(EndLine().find("by user (rc=006A0068 00000000)"), std::string::npos);
}

TEST_F(SessionControllerTest, RefusedNodesEndBeforeDialing) {
  struct Case {
    uint32_t cmOnly, dialPoints;
    uint16_t flags;
    const char* tail;
  };
  // Each case breaks one rule only: the first allows points but the node lacks the CM flag, the
  // second has that flag but is a point. The reasons are 107 (006B) and 108 (006C).
  const Case cases[] = {
      {1, 1, 0, "Session aborted: not a CM-node (rc=006B0068 00000000)"},
      {0, 0, NODE_FLAG_CM | NODE_FLAG_POINT, "Session aborted: points are undialable (rc=006C0068 00000000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    SetUp();
    gConfig.mail.cmOnly = c.cmOnly;
    gConfig.mail.dialPoints = c.dialPoints;
    entry_.node.nodeFlags = c.flags;
    Start();
    EXPECT_TRUE(phases_.empty());
    // No dialing line appears, yet the line is hung up and the end is logged as in any other
    // session.
    std::vector<std::string> expected = {"Session start at port MODEM1:", " Session for: 2:240/5.0", "<hang-up>",
                                         std::string("Session end: sent:0b received:0b in 00:00min - ") + c.tail};
    EXPECT_EQ(log_.lines, expected);
  }
  // Allowed: a CM node with cmOnly, a point with dialPoints.
  SetUp();
  gConfig.mail.cmOnly = 1;
  gConfig.mail.dialPoints = 1;
  entry_.node.nodeFlags = NODE_FLAG_CM | NODE_FLAG_POINT;
  Start();
  EXPECT_EQ(phases_.size(), 1u);
}

TEST_F(SessionControllerTest, WazooRemoteAndTheBlockMode) {
  struct Case {
    uint16_t caps;
    uint8_t blockMode;
  };
  // No capability gives mode 2, ZedZip 0 and ZedZap 1.
  for (Case c : {Case{0, 2}, Case{CAPS_ZEDZIP, 0}, Case{CAPS_ZEDZAP, 1}}) {
    SetUp();
    DialAndConnect();
    HandshakeResult& hs = Block().handshake;
    hs.protocolKind = PROTOCOL_WAZOO;
    hs.remoteAddress = {1, 100, 1, 0};
    orba::CopyText(hs.remoteMailer, "Product 0x4E");
    orba::CopyText(hs.remoteSystem, "Far Away");
    orba::CopyText(hs.remoteSysop, "Joe");
    hs.transferCaps = c.caps;
    Report(UM_HS_DONE, 100);
    EXPECT_EQ(Block().transfer.blockMode, c.blockMode) << c.caps;
  }
  // SetUp() empties the log for each case, so these four lines come from the last one.
  std::vector<std::string> tail(log_.lines.end() - 4, log_.lines.end());
  // Fields the remote left empty keep their separators: the blank after 0x4E stands before the
  // missing version, and city, phone and flags leave bare commas. A missing baud rate shows as 0.
  std::vector<std::string> expected = {" Handshake protocol: WaZOO", " Remote=1:100/1 using Product 0x4E ",
                                       "  Far Away,,Joe,,0,", " Sending files..."};
  EXPECT_EQ(tail, expected);
}

TEST_F(SessionControllerTest, RemoteAddressTextListsAkasUpToTheFirstEmptyOne) {
  HandshakeResult hs{};
  hs.remoteAddress = {2, 240, 5, 0};
  EXPECT_EQ(RemoteAddressText(hs), "2:240/5");
  // An aka with a point shows it, as in 2:240/6.1; point 0 is left out.
  hs.remoteAkas[0] = {2, 240, 6, 1};
  hs.remoteAkas[1] = {1, 100, 1, 0};
  // Entry 2 is still all zero and ends the list, so 3:3/3.3 must not appear.
  hs.remoteAkas[3] = {3, 3, 3, 3};  // after the end of the list
  EXPECT_EQ(RemoteAddressText(hs), "2:240/5 aka 2:240/6.1 1:100/1");
}

TEST_F(SessionControllerTest, LaunchAfterTheEndLineByLaunchWhen) {
  struct Case {
    uint8_t launchWhen;
    uint32_t received;
    bool launched;
  };
  // Mode 0 does not launch even after 500 received bytes, mode 1 launches without any, and mode 2
  // launches only if something was received.
  const Case cases[] = {{0, 500, false}, {1, 0, true}, {2, 0, false}, {2, 500, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.launchWhen) << " " << c.received);
    SetUp();
    orba::CopyText(gConfig.launch.program, "/usr/bin/tosser");
    orba::CopyText(gConfig.launch.arguments, "-c \"my config\"");
    gConfig.launch.launchWhen = c.launchWhen;
    // Set before Start(), so the third and fourth case need the count to survive the start of the
    // session.
    entry_.bytesReceived = c.received;
    Start();
    // The session ends by the user's abort, so the launch does not depend on a successful session.
    WinSendMsg(kSession, WM_CLOSE, nullptr, nullptr);
    if (!c.launched) {
      EXPECT_EQ(log_.lines.back().rfind("Session end:", 0), 0u);
      continue;
    }
    // The launch line is logged before the program is started, and both come after the end line.
    std::vector<std::string> tail(log_.lines.end() - 3, log_.lines.end());
    EXPECT_EQ(tail[0].rfind("Session end:", 0), 0u);
    EXPECT_EQ(tail[1], "Launch: /usr/bin/tosser -c \"my config\"");
    EXPECT_EQ(tail[2], "<launch /usr/bin/tosser -c \"my config\">");
  }
  SetUp();
  orba::CopyText(gConfig.launch.program, "/usr/bin/tosser");
  gConfig.launch.launchWhen = 1;
  // ENOENT is 2, hence "rc=2 " in the box. What follows is not compared.
  launchResult_ = ENOENT;
  Start();
  WinSendMsg(kSession, WM_CLOSE, nullptr, nullptr);
  ASSERT_EQ(log_.boxes.size(), 1u);
  EXPECT_EQ(log_.boxes[0].rfind("Launch failed: /usr/bin/tosser\nrc=2 ", 0), 0u) << log_.boxes[0];
}

TEST(SessionResultTest, TextsAndDurations) {
  struct Case {
    uint16_t reason, phase;
    const char* text;
  };
  // Reason first, then phase. Reason 105 is known in the handshake but not in the transfer, where
  // it falls back to "very unknown error". An unknown phase such as 105 has no name to put in
  // front, so the bare text remains.
  const Case cases[] = {
      {0, 100, "OK"},
      {100, 101, "Dial failed: positive result code!!!"},
      {103, 101, "Dial failed: unknown resultcode"},
      {7, 101, "Dial failed: very unknown error"},
      {102, 102, "Session handshake failed: timeout"},
      {103, 102, "Session handshake failed: error"},
      {104, 102, "Session handshake failed: abort"},
      {105, 102, "Session handshake failed: carrier lost"},
      {1, 102, "Session handshake failed: very unknown error"},
      {105, 103, "Zmodem transfer failed: very unknown error"},
      {109, 104, "Session aborted: very unknown error"},
      {0, 105, "very unknown error"},
  };
  for (const Case& c : cases) EXPECT_EQ(SessionResultText(MakeSessionResult(c.reason, c.phase)), c.text);
  // Minutes do not roll over into hours: 7205 seconds are 120 minutes and 5 seconds.
  EXPECT_EQ(FormatDuration(2 * 3600 + 5), "120:05");
  EXPECT_EQ(FormatDuration(75), "01:15");
  EXPECT_EQ(FormatDuration(0), "00:00");
  EXPECT_EQ(FormatDuration(-3), "00:00") << "a clock set back shows no negative time";
}

}  // namespace
