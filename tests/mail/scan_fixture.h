// A netmail folder, a temporary folder and a route file in a test's own
// folder, the own system 2:240/5 (AKA 2:241/7), the log caught line by line,
// and the real session list as the scan's outbound queue.
#pragma once

#include <algorithm>
#include <memory>

#include "mail/netmail_scan.h"
#include "mail/packet_format.h"
#include "mail_fixture.h"
#include "support/message_maker.h"
#include "session/mailer_commands.h"
#include "session/session_list.h"

using orba::test::StoredBytes;
using orba::test::TestMessage;

// Builds on the mail folder with separate netmail and temp folders, routing settings and a real
// session list, whose hooks a test passes to the scan. Tests write a route file and stored
// messages, run the scan, then look at the entries, the files and the caught log lines. No route
// file exists until a test calls Route.
class ScanFolderTest : public MailFolderTest {
 protected:
  void SetUp() override {
    // Must come first: it clears gConfig and sets a netmail path that is replaced below.
    MailFolderTest::SetUp();
    std::filesystem::create_directories(Path("netmail"));
    std::filesystem::create_directories(Path("temp"));
    orba::CopyText(gConfig.paths.netmailPath, Path("netmail/"));
    orba::CopyText(gConfig.paths.tempPath, Path("temp/"));
    orba::CopyText(gConfig.paths.routeFile, Path("ROUTE.CFG"));
    gConfig.mySystem.mainAddress = {2, 240, 5, 0};
    gConfig.mySystem.akas[0] = {2, 241, 7, 0};
    gConfig.mySystem.baud = 9600;
    gConfig.mail.dialPoints = 1;
    // Both passwords match 2:240/1, the wildcard one first, so a test can tell which match wins.
    gConfig.others.passwords[0] = {{2, 240, -1, -1}, "ANY"};
    gConfig.others.passwords[1] = {{2, 240, 1, 0}, "LAST1234"};
    // Cuts the first 20 characters, so tests compare only the message; a line of 20 or fewer stays
    // whole.
    orba::SetLogSink([this](const char* line) { log_.emplace_back(std::strlen(line) > 20 ? line + 20 : line); });
    list_ = std::make_unique<SessionList>(nullptr, SessionListHooks{});
    hooks_ = MailHooksFor(list_.get());
  }
  void TearDown() override {
    list_.reset();
    orba::SetLogSink(nullptr);
    MailFolderTest::TearDown();
  }

  void Route(const std::string& text) { MakeFile("ROUTE.CFG", text); }
  std::string Store(const std::string& name, const TestMessage& m) { return MakeFile("netmail/" + name, StoredBytes(m)); }

  SessionEntry* EntryFor(FidoAddress a) {
    // Compares the bytes of the whole address, so the point must match too. Gives null when no
    // entry exists.
    for (const auto& e : list_->Entries())
      if (std::memcmp(&e->node.address, &a, sizeof a) == 0) return e.get();
    return nullptr;
  }
  bool Logged(const std::string& line) const { return std::find(log_.begin(), log_.end(), line) != log_.end(); }
  std::string LogText() const {
    std::string all;
    for (const std::string& l : log_) all += l + "\n";
    return all;
  }
  // Expected bytes come from the real parser and packer, so this checks which messages a packet
  // holds, not their layout.
  static std::string Packed(const TestMessage& m) {
    std::string bytes = StoredBytes(m);
    StoredMessage message;
    EXPECT_TRUE(ParseStoredMessage(bytes, &message));
    std::string packed;
    AppendPackedMessage(message, &packed);
    return packed;
  }

  std::vector<std::string> log_;
  std::unique_ptr<SessionList> list_;
  MailHooks hooks_;
};
