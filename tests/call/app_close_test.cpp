// Closing orba while a call runs (the main window, or SIGTERM, which closes
// it): the session ends first, as its user would end it, with its end line
// and its clean-up; only then do the ports close and "Exit" come.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mail/add_file.h"
#include "netmail_scenario.h"
#include "our_side.h"
#include "session/session_list.h"
#include "session/sessionlist_window.h"
#include "support/app_run.h"
#include "support/ifcico_peer.h"

namespace {

using namespace orba::test;

TEST(AppClose, DuringATransferTheSessionEndsByUserBeforeThePortsClose) {
  ASSERT_TRUE(IfcicoPeer::Available()) << "ifcico or socat not installed; scripts/setup.sh installs them";
  TempDir dir(EnterDir::kYes);
  IfcicoPeer peer(dir.Path());
  peer.Configure(true, "Secret");
  ASSERT_TRUE(peer.ListenOnTcp());
  calltest::OurSide side = calltest::ConfigureOurSide(dir.Path(), peer.port(), "Secret", 60, 3);
  calltest::NetmailScenario mail = calltest::WriteNetmail(side, dir.Path());
  ASSERT_TRUE(WriteProfile(side.profile.c_str()));
  gConfig.Clear();
  ASSERT_TRUE(calltest::CompileNodelist(side, ORBA_TOOLS_DIR));
  std::string big = MakePatternFile(dir.Path() + "/out", "big.arc", 64 << 20, 5);

  // The scan at start packs the netmail for the hub; a big file goes last.
  AppRun app;
  app.Start({"--scan"});
  SessionList* list = SessionlistOf(WinWindowFromID(gApp.sessionlistFrame, FID_CLIENT));
  ASSERT_EQ(list->Entries().size(), 1u) << ReadFile(side.logFile);
  SessionEntry* entry = list->Entries().front().get();
  ASSERT_GE(AddFileToEntry(entry, big.c_str(), 0), 0);
  ASSERT_TRUE(RunUntil([&] { return peer.BytesReceivingNow() > 0 && entry->files[0].sent == 1; }, 60000))
      << ReadFile(side.logFile);
  app.Close();

  std::vector<std::string> messages;
  std::string all;
  for (const std::string& line : CrLfLines(ReadFile(side.logFile))) {
    messages.push_back(LogMessage(line));
    all += messages.back() + "\n";
  }
  auto at = [&](const std::string& start) {
    return std::find_if(messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(start, 0) == 0; }) -
           messages.begin();
  };
  const ptrdiff_t end = at("Session end: "), marked = at("Msg 1 delivered: marked Sent"),
                  closed = at("Closed Port"), exit = at("Exit");
  ASSERT_LT(end, static_cast<ptrdiff_t>(messages.size())) << all;
  EXPECT_NE(messages[end].find(" - Session aborted: by user (rc=006A0068 00000000)"), std::string::npos) << all;
  EXPECT_LT(end, marked) << "the packet that went is finished\n" << all;
  EXPECT_LT(marked, closed) << all;
  EXPECT_LT(closed, exit) << all;
  EXPECT_EQ(exit, static_cast<ptrdiff_t>(messages.size()) - 2) << "only the empty line after Exit\n" << all;
  EXPECT_EQ(all.find("Error:"), std::string::npos) << all;
  EXPECT_TRUE(std::filesystem::exists(big)) << "the user's file that did not go stays";
}

}  // namespace
