// The look-up on small compiled nodelists: address keys of every length,
// sysop-name prefixes, points kept or dropped, the fields of a record, the
// error boxes for missing files and the threaded use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "config/config_store.h"
#include "nodelist/directory_lock.h"
#include "nodelist/nodelist_lookup.h"
#include "nodelist_fixture.h"
#include "platform/log.h"
#include "platform/messaging.h"

namespace {

using ::testing::ElementsAre;
using namespace nodelist_test;

// Runs the look-up in three forms against a small compiled nodelist: directly on a folder, through
// the path and dialPoints in gConfig, and on a worker thread that reports by a posted message.
// LookUpTest compiles the nodes and points once and its tests only read them, so the expected
// lists can be worked out from the two texts. The configuration, the message backend and the
// error-box presenter are global; a test that sets one puts it back at its end. The result array
// belongs to the caller, who frees it.
constexpr char kNodelist[] =
    ";A Friday nodelist\r\n"
    "Zone,2,Europe,Brussels,Zone_Coordinator,32-2-1111,9600,CM,V34\r\n"
    "Host,240,Net_240,Berlin,Hans_Host,49-30-2000,9600,CM,V32B\r\n"
    "Hub,100,Hub_100,Berlin,Hub_Sysop,49-30-3000,9600,CM,HST\r\n"
    ",5,Five_BBS,Berlin,John_Smith,49-30-5555,2400,XA,V32B,V34\r\n"
    ",6,Six's_Place,Potsdam,mary_smithers,49-331-6666,9600,CM\r\n"
    "Pvt,7,Private_Seven,Berlin,Jane_Smith,-Unpublished-,9600,MO\r\n"
    "Down,9,Gone,Berlin,Gone_Sysop,49-30-9999,9600,CM\r\n"
    "Host,241,Net_241,Hamburg,Otto_Host,49-40-1000,9600,CM\r\n"
    ",1,One,Hamburg,Anna_Schmidt,49-40-1111,9600,CM\r\n"
    "Zone,3,Oceania,Sydney,Bruce_Zone,61-2-1111,9600,CM\r\n"
    ",4,Aussie,Sydney,Sheila_Smith,61-2-4444,9600,CM\r\n";

// An empty keyword goes on with points of the same boss, so the last line is 2:240/5.2. Having no
// phone, that point is reached through its boss.
constexpr char kPoints[] =
    "Boss,2:240/5\n"
    "Point,1,Point_One,Berlin,Peter_Point,49-30-5501,9600,CM\n"
    ",2,Point_Two,Berlin,Paula_Point,-Unpublished-,9600\n";

class LookUpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    Compile(kNodelist, kPoints, dir_->Slash());
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Dir() { return dir_->Slash(); }
  static TempDir* dir_;
};
TempDir* LookUpTest::dir_ = nullptr;

TEST_F(LookUpTest, AddressKeysOfEveryLength) {
  struct Case {
    const char* key;
    bool keepPoints;
    std::vector<std::string> expected;
  };
  // Answers come in numeric order of the address parts, so node 100 follows node 7. A key without
  // a point matches the node alone, while a wildcard takes in the boss and, if they are kept, its
  // points.
  const Case cases[] = {
      {"2:240/5", true, {"2:240/5"}},
      {"2:240/5.*", true, {"2:240/5", "2:240/5.1", "2:240/5.2"}},
      {"2:240/5.1", true, {"2:240/5.1"}},
      {"2:240/5.1", false, {}},  // a point is never returned without dialPoints
      {"2:240/*", true, {"2:240/0", "2:240/5", "2:240/5.1", "2:240/5.2", "2:240/6", "2:240/7", "2:240/100"}},
      {"2:240/*", false, {"2:240/0", "2:240/5", "2:240/6", "2:240/7", "2:240/100"}},
      {"2:*", false, {"2:2/0", "2:240/0", "2:240/5", "2:240/6", "2:240/7", "2:240/100", "2:241/0", "2:241/1"}},
      {"*", false,
       {"2:2/0", "2:240/0", "2:240/5", "2:240/6", "2:240/7", "2:240/100", "2:241/0", "2:241/1", "3:3/0", "3:3/4"}},
      {"2:240/9", true, {}},  // Down nodes are left out
      {"241/1", true, {"2:241/1"}},
      {"6", true, {"2:240/6"}},  // the rest from the own address 2:240/1
      {"4:*", true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Addresses(LookUp(Dir(), c.key, c.keepPoints)), c.expected) << c.key << " points " << c.keepPoints;
}

// Answers come in key order, not address order: Smith, Jane; Smith, John; Smith, Sheila; then
// smithers, mary, since a comma sorts before a letter.
TEST_F(LookUpTest, SysopPrefixesWithoutRegardToCase) {
  // Keys are "Surname, Given"; "smi" matches Smith and smithers alike.
  for (const char* key : {"smi", "SMI", "Smi"})
    EXPECT_EQ(Addresses(LookUp(Dir(), key)), (std::vector<std::string>{"2:240/7", "2:240/5", "3:3/4", "2:240/6"}))
        << key;
  EXPECT_THAT(Addresses(LookUp(Dir(), "Smith, J")), ElementsAre("2:240/7", "2:240/5"));
  EXPECT_THAT(Addresses(LookUp(Dir(), "point")), ElementsAre("2:240/5.2", "2:240/5.1"));
  EXPECT_THAT(Addresses(LookUp(Dir(), "point", false)), ElementsAre());
  // The stored key goes on with a comma where this one has z; a text that runs past the surname is
  // not shortened to fit.
  EXPECT_THAT(Addresses(LookUp(Dir(), "Smithersz")), ElementsAre());
}

TEST_F(LookUpTest, RecordFields) {
  std::vector<NodeRecord> found = LookUp(Dir(), "2:240/5");
  ASSERT_EQ(found.size(), 1u);
  const NodeRecord& r = found[0];
  // A node in hub 100 carries 100 in its hub word; its point stays 0.
  EXPECT_EQ(FormatAddressWithPoint(r.address), "2:240/5.0");
  EXPECT_EQ(r.nodeFlags, 0);  // no CM flag
  EXPECT_EQ(r.modemType, 4);  // V34 stands before V32B in the type table
  EXPECT_STREQ(r.phone, "49-30-5555");
  EXPECT_STREQ(r.password, "");
  EXPECT_STREQ(r.systemName, "FIVE BBS");
  EXPECT_STREQ(r.sysopName, "JOHN SMITH");
  EXPECT_STREQ(r.city, "BERLIN");
  // The rate is counted in steps of 300 baud: 2400 / 300 = 8.
  EXPECT_EQ(r.baudCode, 8);
  EXPECT_EQ(r.callCost, 0);
  EXPECT_EQ(r.recordLength, 22 + 10 + 2 * 8);  // 8+10+6 characters pack into 8 words

  found = LookUp(Dir(), "2:240/6");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_STREQ(found[0].systemName, "SIX'S PLACE");  // value 28 is the apostrophe
  EXPECT_EQ(found[0].nodeFlags, NODE_FLAG_CM);

  found = LookUp(Dir(), "2:240/100");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].nodeFlags, 0x0001 | NODE_FLAG_CM);
  EXPECT_EQ(found[0].modemType, 11);
}

TEST_F(LookUpTest, UncallableNodesGoToTheirCoordinator) {
  // The Pvt node goes through its hub: the hub's phone, type, rate and CM.
  std::vector<NodeRecord> found = LookUp(Dir(), "2:240/7");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_STREQ(found[0].systemName, "-R-PRIVATE SEVEN");
  EXPECT_STREQ(found[0].phone, "49-30-3000");
  EXPECT_EQ(found[0].modemType, 11);
  // The exact match shows that the hub lends its CM flag but not its role bit 0x0001.
  EXPECT_EQ(found[0].nodeFlags, NODE_FLAG_CM);
  // An unpublished point goes through its boss.
  found = LookUp(Dir(), "2:240/5.2");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_STREQ(found[0].systemName, "-R-POINT TWO");
  EXPECT_STREQ(found[0].phone, "49-30-5555");
  // The boss lists no CM, so the point flag stands alone.
  EXPECT_EQ(found[0].nodeFlags, NODE_FLAG_POINT);
  EXPECT_EQ(found[0].address.point, 2);
}

TEST_F(LookUpTest, ExactAddressReadsOnlyThePathToItsLeaf) {
  LookUpStats stats;
  LookUp(Dir(), "3:3/4", true, &stats);
  EXPECT_EQ(stats.index.blocksRead, 2u);  // control block and the single leaf
  EXPECT_EQ(stats.index.damagedBlocks, 0u);
  // The leaf holds ten nodes and two points; the other eleven are ruled out by their keys, without
  // reading their records.
  EXPECT_EQ(stats.records.recordsRead, 1u);
}

TEST_F(LookUpTest, UsesTheConfiguredPathAndDialPoints) {
  gConfig.Clear();
  orba::CopyText(gConfig.paths.nodelistPath, Dir());
  NodelistRequest r = Request("2:240/5.*");
  gConfig.mail.dialPoints = 1;
  LookUpNodes(&r);
  EXPECT_EQ(r.count, 3);
  // The caller owns the array, and the next call overwrites the pointer in this same request, so
  // it has to be freed first.
  delete[] r.results;
  gConfig.mail.dialPoints = 0;
  // The first look-up left the key as it was, so only dialPoints differs.
  LookUpNodes(&r);
  ASSERT_EQ(r.count, 1);
  EXPECT_EQ(r.results[0].address.point, 0);
  delete[] r.results;
  gConfig.Clear();
}

// Captures error boxes and log lines for one test.
class CapturedBoxes {
 public:
  // The presenter keeps the this pointer, so the object has to stay in place for as long as the
  // presenter is set.
  CapturedBoxes() {
    orba::SetErrorBoxPresenter([this](const char* text) {
      boxes.emplace_back(text);
      return 0;
    });
  }
  ~CapturedBoxes() { orba::SetErrorBoxPresenter(nullptr); }
  std::vector<std::string> boxes;
};

TEST(LookUpFiles, MissingFilesShowTheBoxAndFindNothing) {
  TempDir dir;
  Compile(kNodelist, "", dir.Slash());
  struct Case {
    const char* removed;
    const char* key;
  };
  // A name is searched in SYSOP.NDX and an address in NODEX.NDX, so the key has to suit the
  // removed index. Both kinds need NODEX.DAT.
  for (Case c : {Case{"NODEX.NDX", "2:240/5"}, Case{"SYSOP.NDX", "Smith"}, Case{"NODEX.DAT", "2:240/5"}}) {
    TempDir copy;
    for (const char* name : {"NODEX.NDX", "SYSOP.NDX", "NODEX.DAT"})
      if (std::string(name) != c.removed) WriteFile(copy.Slash() + name, ReadFile(dir.Slash() + name));
    CapturedBoxes captured;
    NodelistRequest r = Request(c.key);
    // Leftovers as in a reused request. The pointer does not come from new[], so the look-up may
    // neither free it nor leave it for the caller to free.
    r.results = reinterpret_cast<NodeRecord*>(&r);  // must be replaced
    r.count = 7;
    LookUpNodesIn(copy.Slash().c_str(), true, &r, nullptr);
    EXPECT_EQ(r.count, 0) << c.removed;
    EXPECT_EQ(r.results, nullptr) << c.removed;
    ASSERT_EQ(captured.boxes.size(), 1u) << c.removed;
    EXPECT_THAT(captured.boxes[0], ::testing::StartsWith("Cannot open nodelist " + copy.Slash() + c.removed + "\nrc=2 "));
  }
}

// Records posts as the window layer would take them.
class RecordingBackend : public orba::MessageBackend {
 public:
  BOOL Post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override {
    std::lock_guard lock(mutex);
    posts.push_back({hwnd, msg, mp1, mp2});
    changed.notify_all();
    return TRUE_;
  }
  MRESULT Send(HWND, ULONG, MPARAM, MPARAM) override { return nullptr; }
  bool WaitForPosts(size_t n) {
    std::unique_lock lock(mutex);
    // The predicate is checked before waiting, so a post that came earlier counts at once. After
    // ten seconds without enough posts the result is false, and the test fails instead of hanging.
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return posts.size() >= n; });
  }
  struct Posted {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1, mp2;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Posted> posts;
};

TEST_F(LookUpTest, ThreadedLookUpPostsDoneToTheReplyWindow) {
  RecordingBackend backend;
  orba::SetMessageBackend(&backend);
  gConfig.Clear();
  orba::CopyText(gConfig.paths.nodelistPath, Dir());
  const HWND dialog = reinterpret_cast<HWND>(0x500);
  NodelistRequest r = Request("smi");
  r.replyWindow = dialog;
  orba::Worker worker;
  StartLookUp(worker, &r);
  ASSERT_TRUE(backend.WaitForPosts(1));
  worker.Join();
  ASSERT_EQ(backend.posts.size(), 1u);
  EXPECT_EQ(backend.posts[0].hwnd, dialog);
  EXPECT_EQ(backend.posts[0].msg, UM_LOOKUP_DONE);
  EXPECT_EQ(backend.posts[0].mp1, nullptr);
  EXPECT_EQ(backend.posts[0].mp2, nullptr);
  EXPECT_EQ(r.count, 4);
  delete[] r.results;
  orba::SetMessageBackend(nullptr);
  gConfig.Clear();
}

TEST_F(LookUpTest, WaitsWhileACompilerReplacesTheFiles) {
  RecordingBackend backend;
  orba::SetMessageBackend(&backend);
  gConfig.Clear();
  orba::CopyText(gConfig.paths.nodelistPath, Dir());
  NodelistRequest r = Request("2:240/5");
  r.replyWindow = reinterpret_cast<HWND>(0x500);
  orba::Worker worker;
  {
    v7::DirectoryLock compiling(Dir(), true);
    ASSERT_TRUE(compiling.Held());
    StartLookUp(worker, &r);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(backend.mutex);
    EXPECT_TRUE(backend.posts.empty());
  }
  ASSERT_TRUE(backend.WaitForPosts(1));
  worker.Join();
  EXPECT_EQ(r.count, 1);
  delete[] r.results;
  orba::SetMessageBackend(nullptr);
  gConfig.Clear();
}

TEST(ThreadedLookUp, PostsDoneAfterAMissingFileButNothingOnceStopped) {
  RecordingBackend backend;
  orba::SetMessageBackend(&backend);
  TempDir empty;
  gConfig.Clear();
  orba::CopyText(gConfig.paths.nodelistPath, empty.Slash());
  // The error box holds the worker until the test lets it go on.
  std::mutex mutex;
  std::condition_variable changed;
  bool inBox = false, release = false;
  orba::SetErrorBoxPresenter([&](const char*) {
    std::unique_lock lock(mutex);
    inBox = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return 0;
  });
  auto run = [&](bool stopInTheBox) {
    NodelistRequest r = Request("2:240/5");
    r.replyWindow = reinterpret_cast<HWND>(0x500);
    orba::Worker worker;
    StartLookUp(worker, &r);
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return inBox; });
      if (stopInTheBox) worker.RequestStop();
      release = true;
      changed.notify_all();
    }
    worker.Join();
    inBox = release = false;
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.results, nullptr);
  };
  run(false);
  EXPECT_EQ(backend.posts.size(), 1u);
  run(true);
  EXPECT_EQ(backend.posts.size(), 1u);  // the stopped worker posted nothing
  orba::SetErrorBoxPresenter(nullptr);
  orba::SetMessageBackend(nullptr);
  gConfig.Clear();
}

}  // namespace
