// The session list: queueing, the scheduler's rules, the session-end
// transitions, the popup commands and drops, on real files in a
// temporary folder.
#include "session/session_list.h"

#include <cstring>
#include <algorithm>
#include <map>
#include <set>

#include "fido/address.h"
#include "mail/add_file.h"
#include "nodelist/nodelist_lookup.h"
#include "session/request_file.h"
#include "session/session_result.h"
#include "session_support.h"

namespace {

// Three nodes of one net that differ only in the node number. SetUp enters all of them in the fake
// nodelist with modem type 4, so a test that wants another type or address calls Know itself.
constexpr FidoAddress kNode{2, 240, 5, 0};
constexpr FidoAddress kOther{2, 240, 6, 0};
constexpr FidoAddress kThird{2, 240, 7, 0};
// The fake clock's starting time in seconds. It lies below 2,147,483,647, so the tests can store
// times derived from it in the 32-bit lastTime without loss.
constexpr int64_t kNow = 1'800'000'000;

// Runs a real SessionList whose surroundings are replaced by hooks: nodes come from a map,
// sessions and windows are merely recorded, and time stands still until a test moves now_. No call
// is ever made, so a test plays the session itself: Tick marks an entry active and reports it in
// started_, and the test then calls SessionEnd with the result it wants.
class SessionListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // gConfig is global and keeps what an earlier test put there, so it is cleared before the
    // paths are set. Ports and profiles are added by each test, and their indexes therefore start
    // again at 0.
    gConfig.Clear();
    orba::CopyText(gConfig.paths.tempPath, folder_.Path() + "/");
    orba::CopyText(gConfig.paths.netmailPath, folder_.Path() + "/");
    for (FidoAddress a : {kNode, kOther, kThird}) Know(a, 4);
    SessionListHooks hooks;
    // Stands in for the nodelist search. An unknown address leaves the request as it came, with no
    // results. A hit hands over an array made with new[], and the fixture keeps no pointer to it.
    // The map key is the whole address as text, so an address with an "any" field finds nothing
    // here.
    hooks.lookUpNodes = [this](NodelistRequest* r) {
      auto it = nodelist_.find(FormatAddressWithPoint(r->key.address));
      if (it == nodelist_.end()) return;
      r->results = new NodeRecord[1]{it->second};
      r->count = 1;
    };
    // Gives each started entry a window handle of its own, 1000 for the first, 1001 for the
    // second, since the size is read before the entry is appended.
    hooks.startSession = [this](SessionEntry* e) {
      e->sessionWindow = FakeWindow(1000 + static_cast<intptr_t>(started_.size()));
      started_.push_back(e);
    };
    hooks.destroyWindow = [this](HWND w) { destroyed_.push_back(w); };
    hooks.entryRemoved = [this](SessionEntry* e) { removed_.push_back(e); };
    // Reads now_ at every call instead of copying it, so a test can move the clock after the list
    // has been built.
    hooks.now = [this] { return now_; };
    list_ = std::make_unique<SessionList>(kListWindow, hooks);
  }
  // The list goes first, while all members are still alive. started_, destroyed_, removed_ and
  // now_ are declared after list_ and would otherwise be destroyed before it, leaving its hooks to
  // write into dead vectors.
  void TearDown() override { list_.reset(); }

  // Adds a node or replaces the record stored for its address. Entries already listed are not
  // touched: a test must call this before Queue, or queue the node again, for an entry to take the
  // new data.
  void Know(FidoAddress a, uint8_t modemType, uint16_t flags = NODE_FLAG_CM) {
    NodeRecord r{};
    r.address = a;
    r.modemType = modemType;
    r.nodeFlags = flags;
    orba::CopyText(r.phone, "49-30-123");
    orba::CopyText(r.sysopName, "Jane Miller");
    nodelist_[FormatAddressWithPoint(a)] = r;
  }

  // The returned pointer belongs to the list and is good until the entry is removed, by Delete, by
  // a session end with nothing left to send, or with the list. After that it may serve as a value
  // to compare, but must not be followed.
  SessionEntry* Queue(FidoAddress a, char status = 'W') { return list_->QueueNode({a, status}); }

  const HWND kListWindow = FakeWindow(7);
  TempDir folder_;
  CaughtLog log_;
  std::map<std::string, NodeRecord> nodelist_;
  std::unique_ptr<SessionList> list_;
  // Entries in the order in which the scheduler started them. They are not owned, and some may
  // already have been removed from the list.
  std::vector<SessionEntry*> started_;
  std::vector<HWND> destroyed_;
  std::vector<SessionEntry*> removed_;
  int64_t now_ = kNow;
};

TEST_F(SessionListTest, QueueingFindsOrCreatesEntriesNewestOnTop) {
  AddComPort("FAX");
  AddModemProfile({"FAX"}, {4});
  SessionEntry* first = Queue(kNode);
  EXPECT_EQ(first->seqNo, 0);
  EXPECT_STREQ(first->lastText, "not yet");
  EXPECT_STREQ(first->triesText, "0");
  EXPECT_STREQ(first->nodeText, "2:240/5.0");
  EXPECT_STREQ(first->node.sysopName, "Jane Miller");

  SessionEntry* other = Queue(kOther);
  EXPECT_EQ(other->seqNo, 1);
  EXPECT_EQ(list_->Entries().front().get(), other);

  // The entry is found although another node's entry now lies above it.
  EXPECT_EQ(Queue(kNode, 'H'), first) << "a node's entry that is not active takes the new letter";
  EXPECT_EQ(first->status, 'H');
  EXPECT_STREQ(first->statusText, "H");

  // Writing 'A' straight into the entry imitates a running call without needing a port or a Tick.
  first->status = 'A';
  SessionEntry* second = Queue(kNode, 'E');
  EXPECT_NE(second, first) << "an active entry is never changed";
  EXPECT_EQ(first->status, 'A');
  EXPECT_EQ(second->seqNo, 2);
  EXPECT_EQ(list_->Entries().front().get(), second);
  EXPECT_EQ(list_->Entries().size(), 3u);
}

// Queueing finds the entry a walk from the top would: the top-most one that
// is not active, also after removals, for an entry made for an address with
// an "any" field and once that entry has taken a node of the nodelist.
TEST_F(SessionListTest, QueueingFindsTheTopMostEntryThatIsNotActive) {
  SessionEntry* oldest = Queue(kNode);
  // Each entry must be active before the same node is queued again, or Queue would hand back the
  // existing one instead of making a second.
  oldest->status = 'A';
  SessionEntry* middle = Queue(kNode);
  middle->status = 'A';
  SessionEntry* newest = Queue(kNode);
  SessionEntry* other = Queue(kOther);
  // Now two entries of the node can be taken, the oldest at the bottom and the newest above it, so
  // the answer shows which way the search goes.
  oldest->status = 'W';
  EXPECT_EQ(Queue(kNode, 'H'), newest);
  list_->ApplyCommand(CMD_ENTRY_DELETE, {newest, other});
  EXPECT_EQ(Queue(kNode, 'E'), oldest) << "the middle one is active";
  EXPECT_EQ(oldest->status, 'E');

  // The earlier entry for this node was deleted above, so a new one is made. Numbers 0 and 1 are
  // still listed, which makes this one 2, a number that a deleted entry had before.
  SessionEntry* zone2Top = Queue(kOther);
  EXPECT_EQ(zone2Top->seqNo, 2) << "numbers go on from the highest that is still listed";

  // "3:*" is in no nodelist: its entry keeps the address and matches every
  // node of zone 3 until it takes one from the nodelist.
  constexpr FidoAddress kZone3{3, 10, 1, 0}, kZone3Other{3, 10, 2, 0};
  Know(kZone3, 4);
  // -1 is the "any" value of an address field. The lookup finds no such node, so the entry has no
  // phone number yet.
  SessionEntry* anyOfZone3 = Queue({3, -1, -1, -1});
  EXPECT_EQ(anyOfZone3->node.phone[0], '\0');
  EXPECT_EQ(Queue(kZone3), anyOfZone3);
  EXPECT_EQ(anyOfZone3->node.address.net, 10) << "it took the node from the nodelist";
  EXPECT_EQ(Queue(kZone3), anyOfZone3);
  // Having become 3:10/1, the entry no longer matches 3:10/2, and a second entry is made. Before
  // the step above, the same request would have matched it.
  EXPECT_NE(Queue(kZone3Other), anyOfZone3);

  // A request with an "any" field takes the top-most match.
  EXPECT_EQ(Queue({2, 240, -1, -1}, 'H'), zone2Top);
  // With this entry active, the search goes on down the list, passes the middle one, which is
  // active too, and ends at the oldest.
  zone2Top->status = 'A';
  EXPECT_EQ(Queue({2, 240, -1, -1}, 'H'), oldest);
}

TEST_F(SessionListTest, NodeMissingFromTheNodelistIsListedButNotCalled) {
  AddComPort("FAX");
  // Type 0 is served as well as 4, so an entry with modem type 0 is not held back merely for want
  // of a profile.
  AddModemProfile({"FAX"}, {0, 4});
  SessionEntry* e = Queue({2, 999, 1, 0});
  EXPECT_STREQ(e->nodeText, "2:999/1.0");
  EXPECT_EQ(e->node.phone[0], '\0');
  EXPECT_EQ(log_.lines.back(), "Node 2:999/1.0 not found in nodelist");
  list_->Tick();
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(e->status, 'W');
}

// An entry the scheduler can never call shows why in its "Last dialed"
// column; each tick looks again, and the log says it once per reason.
TEST_F(SessionListTest, EntriesThatCanNeverBeCalledSayWhy) {
  AddComPort("FAX");
  // This port gives type 7 a profile but no usable port, while type 9 has no profile at all. The
  // two cases must be told apart in the reason shown.
  AddComPort("GONE", PORT_UNAVAILABLE);
  AddModemProfile({"FAX"}, {4});
  AddModemProfile({"GONE"}, {7});
  constexpr FidoAddress kUnknown{2, 999, 1, 0}, kNoPhone{2, 999, 2, 0}, kType9{2, 999, 3, 0}, kType7{2, 999, 4, 0};
  Know(kType9, 9);
  Know(kType7, 7);
  Know(kNoPhone, 4);
  // Know fills in a phone number for every node, so it has to be blanked afterwards, and before
  // the node is queued.
  nodelist_[FormatAddressWithPoint(kNoPhone)].phone[0] = '\0';
  struct Case {
    FidoAddress address;
    const char* why;
  } cases[] = {{kUnknown, "not in the nodelist"},
               {kNoPhone, "no phone number"},
               {kType9, "no profile for modem type 9"},
               {kType7, "no port for modem type 7"}};
  std::vector<SessionEntry*> entries;
  for (const Case& c : cases) entries.push_back(Queue(c.address));
  // Three ticks meet the same obstacle three times, yet the count below expects each log line
  // exactly once.
  for (int tick = 0; tick < 3; ++tick) list_->Tick();
  EXPECT_TRUE(started_.empty());
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string why = cases[i].why;
    EXPECT_EQ(entries[i]->status, 'W');
    EXPECT_EQ(std::string(entries[i]->lastText), "not yet (" + why + ")");
    std::string line = "Node " + FormatAddressWithPoint(cases[i].address) + " cannot be called: " + why;
    EXPECT_EQ(std::count(log_.lines.begin(), log_.lines.end(), line), 1) << line;
  }

  // Things change: the nodelist learns the node, which is queued again, and
  // a profile comes for modem type 9; at the next tick both are called.
  Know(kUnknown, 4);
  // Queueing again refreshes the listed entry from the nodelist. Changing the map alone would
  // leave it without a phone number.
  EXPECT_EQ(Queue(kUnknown), entries[0]);
  AddModemProfile({"FAX"}, {9});
  list_->Tick();
  ASSERT_EQ(started_.size(), 1u) << "one port";
  // The first argument is the reason and the second the phase. The entry has no files, so success
  // removes it and frees the one port for the other entry.
  list_->SessionEnd(MakeSessionResult(0, PHASE_OK), started_[0]);
  list_->Tick();
  ASSERT_EQ(started_.size(), 2u);
  // Compared as a set, because the order of the two calls is not the point here. The entry started
  // first has left the list by now, so just the pointer values are compared.
  EXPECT_EQ(std::set<SessionEntry*>(started_.begin(), started_.end()), (std::set<SessionEntry*>{entries[0], entries[2]}));
}

TEST(SessionListNodelistTest, NewEntryTakesTheNodeFromARealNodelist) {
  const std::string dir = ORBA_TEST_DATA "/v7/2024/";
  gConfig.Clear();
  orba::CopyText(gConfig.paths.nodelistPath, dir);
  AddComPort("ANALOG");
  AddModemProfile({"ANALOG"}, {8});
  // Declared before the list, so that it outlives the list and the hook that refers to it.
  std::vector<SessionEntry*> started;
  SessionListHooks hooks;
  // The real lookup replaces the map of the fixture. The other hooks apart from startSession stay
  // unset, so Tick runs here without a test clock.
  hooks.lookUpNodes = LookUpNodes;
  hooks.startSession = [&](SessionEntry* e) { started.push_back(e); };
  SessionList list(FakeWindow(7), hooks);

  SessionEntry* e = list.QueueNode({{2, 240, 12, 0}, 'W'});
  EXPECT_STREQ(e->node.phone, "49-7331-9861042");
  EXPECT_STREQ(e->node.sysopName, "GERRIT KUEHN");
  EXPECT_EQ(e->node.modemType, 8);
  EXPECT_TRUE(e->node.nodeFlags & NODE_FLAG_CM);
  list.Tick();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], e);
}

TEST_F(SessionListTest, ColumnTextsShowFilesBytesAndMessages) {
  // The "Last dialed" text is checked to the hour, so the time zone is fixed first. The setting
  // holds for the whole process, and tzset makes the C library take it up.
  setenv("TZ", "UTC", 1);
  tzset();
  AddComPort("FAX");
  AddModemProfile({"FAX"}, {4});
  SessionEntry* e = Queue(kNode);
  std::string a = folder_.MakeFile("A.PKT", std::string(1000, 'x'));
  std::string b = folder_.MakeFile("B.ZIP", std::string(24, 'y'));
  ASSERT_EQ(AddFileToEntry(e, a.c_str(), 5), 0);
  ASSERT_EQ(AddFileToEntry(e, b.c_str(), 0), 1);
  e->files[0].messages[0] = 12;
  e->files[0].messages[1] = 15;
  e->files[1].messages[0] = 3;
  e->lastTime = 1'766'052'245;  // 18.12.2025 10:04:05 UTC
  e->tries = 2;
  // The fields above were written directly, which leaves the column texts as they were. This call
  // rebuilds them: 1000 + 24 bytes give "1024", and the message numbers of both files are joined
  // in file order.
  list_->EntryChanged(e);
  EXPECT_STREQ(e->filesText, "2");
  EXPECT_STREQ(e->bytesText, "1024");
  EXPECT_STREQ(e->msgsText, "12,15,3");
  EXPECT_STREQ(e->lastText, "18.12.2025 10:04:05");
  EXPECT_STREQ(e->triesText, "2");
}

// The scheduler's rules for one entry and one port.
struct DueCase {
  const char* what;
  char status;
  int64_t lastCallAgo;  // seconds; -1 = never called
  int16_t dialInterval;
  uint8_t portState;
  uint8_t modemType;
  bool started;
};

class SchedulerTest : public SessionListTest, public ::testing::WithParamInterface<DueCase> {};

TEST_P(SchedulerTest, StartsADueEntryOnAFreePort) {
  const DueCase& c = GetParam();
  // A free port that no profile names. It takes index 0, so a scheduler that took the first free
  // port instead of the one the profile asks for would fail the port check below.
  AddComPort("MODEM");
  uint16_t fax = AddComPort("FAX", c.portState);
  AddModemProfile({"FAX"}, {1, 4}, c.dialInterval);
  // Must come before Queue, which copies the node's record into the entry. It replaces the type 4
  // record made by SetUp.
  Know(kNode, c.modemType);
  SessionEntry* e = Queue(kNode, c.status);
  // A lastTime of 0 stands for an entry that was never called, and it makes the entry due at once.
  e->lastTime = c.lastCallAgo < 0 ? 0 : static_cast<int32_t>(kNow - c.lastCallAgo);

  list_->Tick();
  ASSERT_EQ(started_.size(), c.started ? 1u : 0u);
  if (!c.started) {
    EXPECT_EQ(e->status, c.status);
    return;
  }
  EXPECT_EQ(e->status, 'A');
  // The call is counted when it starts, not when it ends, so SessionEnd already sees the current
  // call in tries.
  EXPECT_EQ(e->tries, 1);
  EXPECT_EQ(e->listWindow, kListWindow);
  EXPECT_EQ(e->port.kind, PORT_COM);
  EXPECT_EQ(e->port.profile, 0);
  EXPECT_EQ(e->port.port, fax);
  EXPECT_EQ(gConfig.comPorts[fax].state, PORT_IN_USE);
  EXPECT_STREQ(e->statusText, "A");
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SchedulerTest,
    ::testing::Values(DueCase{"never called", 'W', -1, 120, PORT_FREE, 4, true},
                      DueCase{"port in use", 'W', -1, 120, PORT_IN_USE, 4, false},
                      DueCase{"port not available", 'W', -1, 120, PORT_UNAVAILABLE, 4, false},
                      DueCase{"type not served", 'W', -1, 120, PORT_FREE, 5, false},
                      DueCase{"interval not over", 'W', 100, 120, PORT_FREE, 4, false},
                      DueCase{"interval just reached", 'W', 120, 120, PORT_FREE, 4, false},
                      DueCase{"interval over", 'W', 121, 120, PORT_FREE, 4, true},
                      DueCase{"expedite ignores the interval", 'E', 100, 120, PORT_FREE, 4, true},
                      DueCase{"hold", 'H', -1, 0, PORT_FREE, 4, false},
                      DueCase{"undialable", 'U', -1, 0, PORT_FREE, 4, false}),
    [](const auto& info) {
      // Test names may hold just letters, digits and underscores, so "port in use" becomes
      // "port_in_use". The cast is needed because isalnum is undefined for negative char values.
      std::string name = info.param.what;
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST_F(SessionListTest, ProfilesAndPortCodesAreTriedInOrderThenIsdn) {
  // SECOND is added first and gets index 0, FIRST gets index 1. Table order and the order of the
  // profile's codes thus disagree, and the test can tell which one counts.
  uint16_t second = AddComPort("SECOND");
  uint16_t first = AddComPort("FIRST");
  // Serves the right modem type, but no port carries its code. The scheduler has to go on to the
  // next profile, hence profile index 1 below.
  AddModemProfile({"NONE"}, {4});
  AddModemProfile({"FIRST", "SECOND"}, {4});
  // Left zero-initialized apart from its code, the port counts as free. The vector takes a copy,
  // so its later state has to be read from gConfig.
  IsdnPortEntry isdn{};
  orba::CopyText(isdn.codename, "ISDN1");
  gConfig.isdnPorts.push_back(isdn);
  IsdnProfile isdnProfile{};
  orba::CopyText(isdnProfile.portCodes[0], "ISDN1");
  isdnProfile.modemTypes[0] = 4;
  isdnProfile.modemTypes[1] = 300;
  gConfig.isdnProfiles.push_back(isdnProfile);

  SessionEntry* a = Queue(kNode);
  SessionEntry* b = Queue(kOther);
  SessionEntry* c = Queue(kThird);
  list_->Tick();
  ASSERT_EQ(started_.size(), 3u);
  EXPECT_EQ(started_[0], c) << "the list is walked from the top";
  EXPECT_EQ(c->port.profile, 1);
  EXPECT_EQ(c->port.port, first) << "the profile's first code wins over the table order";
  EXPECT_EQ(b->port.port, second);
  EXPECT_EQ(a->port.kind, PORT_ISDN) << "no COM port left: the ISDN profile";
  EXPECT_EQ(gConfig.isdnPorts[0].state, PORT_IN_USE);
}

TEST_F(SessionListTest, ThreeDueEntriesAndTwoPorts) {
  // Two ports may share one code. The profile's single code then covers both, and two calls can
  // run at once.
  AddComPort("A");
  AddComPort("A");
  AddModemProfile({"A"}, {4});
  SessionEntry* bottom = Queue(kNode);
  SessionEntry* middle = Queue(kOther);
  SessionEntry* top = Queue(kThird);
  list_->Tick();
  ASSERT_EQ(started_.size(), 2u);
  EXPECT_EQ(started_[0], top);
  EXPECT_EQ(started_[1], middle);
  EXPECT_EQ(bottom->status, 'W');
  list_->Tick();
  EXPECT_EQ(started_.size(), 2u) << "no port is free";

  // Read before SessionEnd, because the successful end of an entry without files removes it from
  // the list.
  uint16_t freed = top->port.port;
  list_->SessionEnd(MakeSessionResult(0, PHASE_OK), top);
  list_->Tick();
  ASSERT_EQ(started_.size(), 3u);
  EXPECT_EQ(started_[2], bottom);
  EXPECT_EQ(bottom->port.port, freed);
}

// What a session's end does to its entry.
struct EndCase {
  const char* what;
  uint16_t phase;
  uint16_t reason;
  uint16_t tries;
  int sentFiles;    // files on the list that the session sent
  int unsentFiles;  // files it did not send
  bool removed;
  char status;
};

class SessionEndTest : public SessionListTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SessionEndTest, SetsTheNextStatus) {
  const EndCase& c = GetParam();
  uint16_t port = AddComPort("A", PORT_IN_USE);
  AddModemProfile({"A"}, {4}, 0, /*maxRedial=*/2);
  SessionEntry* e = Queue(kNode);
  // Sent files come first in the entry. With one sent and one unsent, F0 in slot 0 is marked sent
  // and F1 in slot 1 is not.
  for (int i = 0; i < c.sentFiles + c.unsentFiles; ++i) {
    std::string path = folder_.MakeFile("F" + std::to_string(i), "x");
    ASSERT_EQ(AddFileToEntry(e, path.c_str(), 0), i);
    e->files[i].sent = i < c.sentFiles ? 1 : 0;
  }
  e->status = 'A';
  e->tries = c.tries;
  e->port = {PORT_COM, 0, port};
  e->sessionWindow = FakeWindow(99);

  list_->SessionEnd(MakeSessionResult(c.reason, c.phase), e);
  EXPECT_EQ(gConfig.comPorts[port].state, PORT_FREE);
  ASSERT_EQ(destroyed_.size(), 1u);
  EXPECT_EQ(destroyed_[0], FakeWindow(99));
  // Asked before any field is read: when the case expects removal, e no longer points to an entry,
  // and the checks below must be skipped.
  ASSERT_EQ(list_->Contains(e), !c.removed);
  if (!c.removed) {
    EXPECT_EQ(e->status, c.status);
    // Slot 0 is empty exactly when the entry has no unsent file, which covers the failed poll that
    // stays listed without files.
    EXPECT_EQ(e->files[0].path[0] == '\0', c.unsentFiles == 0);
  }
}

// The limit shows in the two dial failures: try 1 of 2 goes back to 'W', try 2 of 2 becomes 'U'. A
// failure in the transfer phase still removes the entry once all its files are sent, while a
// failed poll, which had no files, stays to be tried again. Reasons for which redialling is
// pointless give 'U' at the first try.
INSTANTIATE_TEST_SUITE_P(
    Transitions, SessionEndTest,
    ::testing::Values(EndCase{"poll_succeeds", PHASE_OK, 0, 1, 0, 0, true, 0},
                      EndCase{"success_with_unsent_file", PHASE_OK, 0, 1, 1, 1, false, 'W'},
                      EndCase{"poll_fails_no_protocol", PHASE_HANDSHAKE, 101, 1, 0, 0, false, 'W'},
                      EndCase{"dial_fails_below_max_redial", PHASE_DIAL, 102, 1, 0, 1, false, 'W'},
                      EndCase{"dial_fails_at_max_redial", PHASE_DIAL, 102, 2, 0, 1, false, 'U'},
                      EndCase{"all_sent_then_receive_fails", PHASE_TRANSFER, 102, 1, 2, 0, true, 0},
                      EndCase{"user_abort_redials", PHASE_ABORTED, REASON_BY_USER, 1, 0, 1, false, 'W'},
                      EndCase{"not_cm", PHASE_ABORTED, REASON_NOT_CM, 1, 0, 1, false, 'U'},
                      EndCase{"point", PHASE_ABORTED, REASON_POINT, 1, 0, 0, false, 'U'}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SessionListTest, UnknownResultCodeIsLoggedAndTheEntryStaysActive) {
  uint16_t port = AddComPort("A", PORT_IN_USE);
  AddModemProfile({"A"}, {4});
  SessionEntry* e = Queue(kNode);
  e->status = 'A';
  e->port = {PORT_COM, 0, port};
  // 105 is no phase the list knows. The port is freed all the same, so one odd result does not
  // block it for other entries, but the entry's status is left alone.
  list_->SessionEnd(MakeSessionResult(0, 105), e);
  EXPECT_EQ(log_.lines.back(), "Oh boy! There's a nasty bug!");
  EXPECT_EQ(e->status, 'A');
  EXPECT_EQ(gConfig.comPorts[port].state, PORT_FREE);
  list_->Tick();
  EXPECT_TRUE(started_.empty()) << "an active entry is not called again";
}

TEST_F(SessionListTest, MaxRedialTwoAllowsTwoCallsThenResetCallsAgain) {
  AddComPort("A");
  AddModemProfile({"A"}, {4}, /*dialInterval=*/0, /*maxRedial=*/2);
  SessionEntry* e = Queue(kNode);
  std::string file = folder_.MakeFile("F", "x");
  ASSERT_GE(AddFileToEntry(e, file.c_str(), 0), 0);
  for (char expected : {'W', 'U'}) {
    // Even with an interval of 0 the clock has to move, since more than the interval must have
    // passed since the last call. Without this step the second Tick would not start the entry.
    now_ += 10;
    list_->Tick();
    ASSERT_EQ(e->status, 'A');
    list_->SessionEnd(MakeSessionResult(102, PHASE_DIAL), e);
    EXPECT_EQ(e->status, expected);
  }
  EXPECT_EQ(e->tries, 2);
  now_ += 10;
  // The clock has moved on and the port is free, so the status 'U' is all that keeps the entry
  // from a third call.
  list_->Tick();
  EXPECT_EQ(started_.size(), 2u);

  // Reset puts tries back to 0 as well as the status. With tries still at 2, the next failed dial
  // would make the entry undialable again at once.
  list_->ApplyCommand(CMD_ENTRY_RESET, {e});
  EXPECT_EQ(e->status, 'W');
  EXPECT_EQ(e->tries, 0);
  list_->Tick();
  EXPECT_EQ(started_.size(), 3u);
}

TEST_F(SessionListTest, PopupCommandsApplyToTheSelectionAndSkipActiveEntries) {
  SessionEntry* a = Queue(kNode);
  SessionEntry* b = Queue(kOther);
  SessionEntry* active = Queue(kThird);
  active->status = 'A';
  for (auto [command, status] : {std::pair{CMD_ENTRY_HOLD, 'H'}, {CMD_ENTRY_EXPEDITE, 'E'}, {CMD_ENTRY_WAITING, 'W'}}) {
    // The active entry stands between the other two, so skipping it must not end the walk over the
    // selection.
    list_->ApplyCommand(command, {a, active, b});
    EXPECT_EQ(a->status, status);
    EXPECT_EQ(b->status, status);
    EXPECT_EQ(active->status, 'A');
  }
  // Reset takes the status for new entries from this setting. With it cleared, as in the redial
  // test, the result is 'W' instead of 'H'.
  gConfig.mail.initialHold = 1;
  a->tries = 3;
  list_->ApplyCommand(CMD_ENTRY_RESET, {a});
  EXPECT_EQ(a->status, 'H');
  EXPECT_EQ(a->tries, 0);

  // Delete drops what the system built for the entry and the entry itself.
  int16_t request = AppendRequest(b, "FILES");
  ASSERT_GE(request, 0);
  // Copied into a string, because Delete destroys the entry that holds the path.
  std::string requestPath = b->files[request].path;
  list_->ApplyCommand(CMD_ENTRY_DELETE, {b, active});
  EXPECT_FALSE(list_->Contains(b));
  EXPECT_FALSE(std::filesystem::exists(requestPath));
  EXPECT_TRUE(list_->Contains(active));
  ASSERT_EQ(removed_.size(), 1u);
}

TEST_F(SessionListTest, LateEndForARemovedEntryIsIgnored) {
  SessionEntry* e = Queue(kNode);
  list_->ApplyCommand(CMD_ENTRY_DELETE, {e});
  // The pointer is stale here, so SessionEnd must look it up among the listed entries before
  // touching it. Phase 105 is chosen because a listed entry would log the "nasty bug" line, and
  // its absence shows that the call was dropped.
  list_->SessionEnd(MakeSessionResult(0, 105), e);
  EXPECT_TRUE(destroyed_.empty());
  EXPECT_TRUE(log_.lines.empty() || log_.lines.back() != "Oh boy! There's a nasty bug!");
}

TEST_F(SessionListTest, DroppedNamesAreAddedRequestedOrIgnored) {
  SessionEntry* e = Queue({1, 234, 56, 0});
  Know({1, 234, 56, 0}, 4);
  std::string file = folder_.MakeFile("SEND.ZIP", "zip");
  std::filesystem::create_directory(folder_.Path() + "/DIR");

  AddDroppedName(e, file.c_str());
  // A folder exists but cannot be sent, and its name is not turned into a request either.
  AddDroppedName(e, (folder_.Path() + "/DIR").c_str());
  AddDroppedName(e, "NODELIST.ZIP");
  AddDroppedName(e, "FILES\r\nEVIL.ZIP");  // one name is one line
  AddDroppedName(e, "\n");                 // nothing left to request

  EXPECT_STREQ(e->files[0].path, file.c_str());
  EXPECT_EQ(e->files[0].flags, 0);
  // The file name is net and node as four hex digits each: 234 is 00EA and 56 is 0038.
  std::string request = folder_.Path() + "/00EA0038.REQ";
  EXPECT_STREQ(e->files[1].path, request.c_str());
  EXPECT_EQ(e->files[1].flags, 5);
  EXPECT_EQ(e->files[2].path[0], '\0');
  EXPECT_EQ(ReadFile(folder_.File("00EA0038.REQ")), "NODELIST.ZIP\r\nFILES\r\n");
  std::vector<std::string> expected = {"Adding " + file + " for 1:234/56.0", "Request NODELIST.ZIP from 1:234/56.0",
                                       "Request FILES from 1:234/56.0"};
  // The last three log lines must match exactly. The folder was dropped between the first two and
  // the bare line break after the third, so this also shows that neither of them logs anything.
  std::vector<std::string> tail(log_.lines.end() - 3, log_.lines.end());
  EXPECT_EQ(tail, expected);
}

TEST_F(SessionListTest, TypedRequestsCollectInTheNodesRequestFile) {
  SessionEntry* e = Queue({2, 0x1234, 0x0056, 0});
  EXPECT_EQ(AppendRequest(e, "FILES"), 0);
  // Typed text may hold several names, one to a line, unlike a dropped name. Either kind of line
  // end is accepted, blank lines are left out, and each name is written with CR LF.
  EXPECT_EQ(AppendRequest(e, "A.ZIP\nB.ZIP !secret\r\n\r\n"), 0) << "the same file, listed once";
  EXPECT_EQ(AppendRequest(e, ""), -1);
  EXPECT_EQ(ReadFile(folder_.File("12340056.REQ")), "FILES\r\nA.ZIP\r\nB.ZIP !secret\r\n");
  // The size follows the file as it grows: 7 bytes for FILES, 7 for A.ZIP and 15 for "B.ZIP
  // !secret", line ends included, make 29.
  EXPECT_EQ(e->files[0].size, 29u);

  // A new request file where the temporary folder is missing.
  orba::CopyText(gConfig.paths.tempPath, folder_.Path() + "/missing/");
  SessionEntry* other = Queue({2, 0x1234, 0x0057, 0});
  EXPECT_EQ(AppendRequest(other, "X"), -1);
  EXPECT_EQ(other->files[0].path[0], '\0');
  ASSERT_EQ(log_.boxes.size(), 1u);
  // Checks just the beginning of the box text, up to the first line break.
  EXPECT_EQ(log_.boxes[0].rfind("Cannot open file " + folder_.Path() + "/missing/12340057.REQ\n", 0), 0u);
}

// Every entry has a request file of its own: another zone's node with the
// same net/node, and the node's second entry while the first is active,
// keep their requests through the other's Delete and session end.
TEST_F(SessionListTest, EntriesSharingARequestFileNameKeepTheirOwnRequests) {
  // The zone is not part of a request file's name, so both nodes lead to 00EA0038.REQ.
  constexpr FidoAddress kZone1{1, 234, 56, 0}, kZone2{2, 234, 56, 0};
  Know(kZone1, 4);
  Know(kZone2, 4);
  SessionEntry* one = Queue(kZone1);
  SessionEntry* two = Queue(kZone2);
  ASSERT_EQ(AppendRequest(one, "ONE.ZIP"), 0);
  ASSERT_EQ(AppendRequest(two, "TWO.ZIP"), 0);
  ASSERT_EQ(AppendRequest(two, "MORE.ZIP"), 0) << "the entry's own file, again";
  const std::string onePath = one->files[0].path, twoPath = two->files[0].path;
  EXPECT_EQ(onePath, folder_.File("00EA0038.REQ"));
  EXPECT_NE(twoPath, onePath);
  // The name has to stay the same for the remote, so the second file is kept apart by its folder
  // and not by its name.
  EXPECT_EQ(std::filesystem::path(twoPath).filename(), "00EA0038.REQ") << "the name the remote sees";
  EXPECT_EQ(ReadFile(onePath), "ONE.ZIP\r\n");
  EXPECT_EQ(ReadFile(twoPath), "TWO.ZIP\r\nMORE.ZIP\r\n");
  list_->ApplyCommand(CMD_ENTRY_DELETE, {one});
  EXPECT_FALSE(std::filesystem::exists(onePath));
  EXPECT_EQ(ReadFile(twoPath), "TWO.ZIP\r\nMORE.ZIP\r\n");

  // The node is queued again while its entry is active (its request file
  // may be on the line): the new entry's request waits in a file of its own.
  two->status = 'A';
  SessionEntry* again = Queue(kZone2);
  ASSERT_NE(again, two);
  ASSERT_EQ(AppendRequest(again, "AGAIN.ZIP"), 0);
  const std::string againPath = again->files[0].path;
  EXPECT_NE(againPath, twoPath);
  EXPECT_EQ(ReadFile(twoPath), "TWO.ZIP\r\nMORE.ZIP\r\n");
  // Marks the request as sent. Otherwise the entry would have an unsent file and stay listed after
  // the successful session, together with its request file.
  two->files[0].sent = 1;
  list_->SessionEnd(MakeSessionResult(0, PHASE_OK), two);
  EXPECT_FALSE(list_->Contains(two));
  EXPECT_FALSE(std::filesystem::exists(twoPath));
  EXPECT_EQ(ReadFile(againPath), "AGAIN.ZIP\r\n");

  // A request file's own folder goes with it.
  list_->ApplyCommand(CMD_ENTRY_DELETE, {again});
  // Both configured paths point to this folder, so a leftover request file or an emptied folder of
  // its own would show here.
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Path())) << "nothing left behind";
}

TEST_F(SessionListTest, ProgramEndDiscardsEveryEntry) {
  SessionEntry* e = Queue(kNode);
  std::string packet = folder_.MakeFile("P.PKT", "p");
  std::string user = folder_.MakeFile("U.ZIP", "u");
  // The two files differ in their flags: the one added with 5 is deleted along with the entry, the
  // one added with 0 is the user's and must survive.
  ASSERT_GE(AddFileToEntry(e, packet.c_str(), 5), 0);
  ASSERT_GE(AddFileToEntry(e, user.c_str(), 0), 0);
  e->status = 'A';
  // Destroys the list as the end of the program does, and even the active entry is discarded.
  // TearDown resets the pointer again, which does nothing when it is already empty.
  list_.reset();
  EXPECT_FALSE(std::filesystem::exists(packet));
  EXPECT_TRUE(std::filesystem::exists(user));
}

}  // namespace
