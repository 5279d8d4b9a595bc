// The mailer commands with dialogs of the test and a real session list.
#include "session/mailer_commands.h"

#include <algorithm>

#include "fido/address.h"
#include "session_support.h"

namespace {

// Runs the mailer commands against a real SessionList while canned answers stand in for the
// dialogs. A test puts a node, a file list or a typed text into the optional members; an empty
// optional is a cancelled dialog. The callbacks read these members when a command calls them, so
// one test can change its answers between two commands. Queued nodes and changed entries go on to
// the list, where the tests look for the result.
class MailerCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gConfig.Clear();
    orba::CopyText(gConfig.paths.tempPath, folder_.Path() + "/");
    list_ = std::make_unique<SessionList>(FakeWindow(7), SessionListHooks{});
    ui_.selectNode = [this](QueueRequest* r) {
      if (!chosen_) return false;
      *r = *chosen_;
      return true;
    };
    ui_.chooseFiles = [this] { return files_; };
    ui_.enterFilenames = [this] { return typed_; };
    ui_.queueNode = [this](const QueueRequest& r) { return list_->QueueNode(r); };
    ui_.entryChanged = [this](SessionEntry* e) { list_->EntryChanged(e); };
    ui_.beep = [this] { ++beeps_; };
  }
  // EXPECT_EQ records a failure and goes on, so the empty list is handled here: front() on an
  // empty vector is undefined.
  SessionEntry* Only() {
    EXPECT_EQ(list_->Entries().size(), 1u);
    return list_->Entries().empty() ? nullptr : list_->Entries().front().get();
  }

  // Members are destroyed in reverse order, so the folder and the log catcher outlive the list.
  TempDir folder_;
  CaughtLog log_;
  std::unique_ptr<SessionList> list_;
  MailerUi ui_;
  std::optional<QueueRequest> chosen_;
  std::optional<std::vector<std::string>> files_;
  std::optional<std::string> typed_;
  int beeps_ = 0;
};

TEST_F(MailerCommandsTest, PollBossQueuesTheBossOfAPointOnly) {
  // Point 0 is a node itself and has no boss to poll, hence the beep and the empty list.
  gConfig.mySystem.mainAddress = {2, 240, 5, 0};
  PollBoss(ui_);
  EXPECT_EQ(beeps_, 1);
  EXPECT_TRUE(list_->Entries().empty());

  // The boss has the point's own address with point 0: 2:240/5.7 gives 2:240/5.0.
  gConfig.mySystem.mainAddress = {2, 240, 5, 7};
  gConfig.mail.initialHold = 1;
  PollBoss(ui_);
  EXPECT_STREQ(Only()->nodeText, "2:240/5.0");
  EXPECT_EQ(Only()->status, 'H');
}

TEST_F(MailerCommandsTest, PollEmptyBeepsWhenCancelled) {
  PollEmpty(ui_);
  EXPECT_EQ(beeps_, 1);
  chosen_ = QueueRequest{{1, 234, 56, 0}, 'E'};
  PollEmpty(ui_);
  EXPECT_EQ(Only()->status, 'E');
  EXPECT_EQ(beeps_, 1);
}

TEST_F(MailerCommandsTest, TransmitAddsEveryChosenFile) {
  chosen_ = QueueRequest{{1, 234, 56, 0}, 'W'};
  Transmit(ui_);  // the file dialog is cancelled
  EXPECT_TRUE(list_->Entries().empty());
  // Two files of 2 and 3 bytes give the texts "2" and "5" below.
  files_ = std::vector<std::string>{folder_.MakeFile("A.ZIP", "aa"), folder_.MakeFile("B.ZIP", "bbb")};
  Transmit(ui_);
  SessionEntry* e = Only();
  EXPECT_STREQ(e->files[1].path, (*files_)[1].c_str());
  EXPECT_EQ(e->files[1].flags, 0);
  EXPECT_STREQ(e->filesText, "2");
  EXPECT_STREQ(e->bytesText, "5");
  EXPECT_EQ(beeps_, 0) << "cancelled dialogs end Transmit silently";
}

TEST_F(MailerCommandsTest, TransmitNamesEveryChosenFileThatDoesNotFit) {
  chosen_ = QueueRequest{{1, 234, 56, 0}, 'W'};
  std::vector<std::string> files;
  // The <= makes one file more than fits: F0.ZIP to F19.ZIP fill the 20 places, F20.ZIP is left
  // over.
  for (int i = 0; i <= kMaxFiles; ++i) files.push_back(folder_.MakeFile("F" + std::to_string(i) + ".ZIP", "f"));
  files_ = files;
  Transmit(ui_);
  EXPECT_STREQ(Only()->filesText, "20");
  const std::string line =
      "Cannot add " + files.back() + " for 1:234/56.0 (the list holds 20 files, or it is no file that can be sent)";
  EXPECT_EQ(std::count(log_.lines.begin(), log_.lines.end(), line), 1) << "the 21st file, and only it";
}

TEST_F(MailerCommandsTest, RequestWritesTheTypedTextAsLinesOfTheRequestFile) {
  chosen_ = QueueRequest{{1, 234, 56, 0}, 'W'};
  Request(ui_);  // Enter Filenames cancelled
  EXPECT_TRUE(list_->Entries().empty());
  typed_ = "FILES";
  Request(ui_);
  typed_ = "../../etc/passwd " + std::string(200, 'x');
  Request(ui_);
  SessionEntry* e = Only();
  EXPECT_EQ(e->files[0].flags, 5);
  // The file name is net and node in hex: 234 is 00EA and 56 is 0038. "../../etc/passwd " has 17
  // characters, so 82 of the 200 x remain before the cut.
  EXPECT_EQ(ReadFile(folder_.File("00EA0038.REQ")), "FILES\r\n../../etc/passwd " + std::string(99 - 17, 'x') + "\r\n")
      << "two requests, one file; the text is cut at 99 characters and never used as a path";
  EXPECT_EQ(e->files[1].path[0], '\0');
}

TEST_F(MailerCommandsTest, NothingHappensWithoutASessionList) {
  // Without an entry both commands must stop before they write the request file or report a
  // change, although each dialog was answered.
  ui_.queueNode = [](const QueueRequest&) { return static_cast<SessionEntry*>(nullptr); };
  int changed = 0;
  ui_.entryChanged = [&](SessionEntry*) { ++changed; };
  chosen_ = QueueRequest{{1, 234, 56, 0}, 'W'};
  files_ = std::vector<std::string>{folder_.MakeFile("A.ZIP", "a")};
  typed_ = "FILES";
  Transmit(ui_);
  Request(ui_);
  EXPECT_EQ(changed, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "/00EA0038.REQ"));
}

TEST(NodeSearchTest, LettersSearchNamesEverythingElseAddresses) {
  gConfig.Clear();
  gConfig.mySystem.mainAddress = {2, 240, 5, 0};
  NodelistRequest r{};
  MakeSearchKey("Miller", &r);
  EXPECT_EQ(r.keyKind, KeyKind::kName);
  EXPECT_STREQ(r.key.name, "Miller");
  // A * becomes -1, and so does the point after it.
  MakeSearchKey("2:240/*", &r);
  EXPECT_EQ(r.keyKind, KeyKind::kAddress);
  EXPECT_EQ(FormatAddressWithPoint(r.key.address), "2:240/-1.-1");
  // With no text the key is the main address set above. The request still holds the last key, so
  // the kind has to be set anew.
  MakeSearchKey("", &r);
  EXPECT_EQ(r.keyKind, KeyKind::kAddress);
  EXPECT_EQ(FormatAddressWithPoint(r.key.address), "2:240/5.0");
  MakeSearchKey(std::string(150, 'M'), &r);
  EXPECT_EQ(std::string(r.key.name).size(), 99u);

  EXPECT_EQ(StatusFromButtons(true, false), 'W');
  EXPECT_EQ(StatusFromButtons(false, true), 'E');
  EXPECT_EQ(StatusFromButtons(false, false), 'H');
}

}  // namespace
