#include "netmail_scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/config_store.h"
#include "mail/netmail_folder.h"
#include "mail/stored_message.h"
#include "platform/fixed_text.h"
#include "support/crashmail_peer.h"
#include "support/files.h"
#include "support/message_maker.h"
#include "support/same_file.h"

namespace calltest {

using namespace orba::test;

namespace fs = std::filesystem;

namespace {

// The stored messages in a folder, by subject.
std::map<std::string, std::string> BySubject(const std::map<int, std::string>& messages) {
  std::map<std::string, std::string> out;
  for (const auto& [number, bytes] : messages) {
    StoredMessage m;
    if (ParseStoredMessage(bytes, &m)) out[std::string(orba::FieldText(m.header.subject))] = bytes;
  }
  return out;
}

// The packets in ifcico's inbound, whatever the case of their names.
int PacketsIn(const std::string& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string ext = e.path().extension().string();
    n += e.is_regular_file() && (ext == ".pkt" || ext == ".PKT");
  }
  return n;
}

}  // namespace

NetmailScenario WriteNetmail(const OurSide& side, const std::string& dir) {
  NetmailScenario s;
  s.attached = MakePatternFile(dir + "/out", "report.txt", 4321, 7);
  s.offered = MakePatternFile(dir + "/ifcico/pub", "offered.lst", 777, 8);
  s.tossDir = dir;
  std::string route = side.dir + "/ROUTE.CFG";
  std::ofstream(route) << "; netmail of the test\r\nACCEPT-FROM 2:240/5\r\nROUTE-TO 2:5020/999 2:5020/*\r\n"
                          "SEND-TO 2:5020/999\r\n";
  orba::CopyText(gConfig.paths.routeFile, route);

  orba::test::TestMessage plain;
  plain.destination = {2, 5020, 100, 0};
  plain.to = "Routed Sysop";
  plain.subject = "Via the hub";
  orba::test::TestMessage crash;
  crash.destination = {2, 5020, 999, 0};
  crash.to = "Test Sysop";
  crash.subject = "Crash mail";
  crash.attribute |= MSG_CRASH | MSG_KILL_SENT;
  orba::test::TestMessage attach = crash;
  attach.attribute = MSG_PRIVATE | MSG_LOCAL | MSG_FILE_ATTACHED;
  attach.subject = s.attached;
  attach.extraKludges = "\x01" "FLAGS KFS\r";
  attach.body = "The report is attached.\r";
  orba::test::TestMessage request = crash;
  request.attribute = MSG_PRIVATE | MSG_LOCAL | MSG_FILE_REQUEST;
  request.subject = "offered.lst";
  request.body = "Please send the list.\r";  // a tosser drops netmail without text
  int number = 1;
  for (const orba::test::TestMessage& m : {plain, crash, attach, request}) {
    s.messages[number] = orba::test::StoredBytes(m);
    // Lower-case names, as Linux tossers and editors write them.
    std::ofstream(std::string(orba::FieldText(gConfig.paths.netmailPath)) + std::to_string(number) + ".msg",
                  std::ios::binary)
        << s.messages[number];
    ++number;
  }
  return s;
}

void ExpectNetmailDelivered(const NetmailScenario& s, const OurSide& side, const orba::test::IfcicoPeer& peer) {
  // ifcico took our packet and the attached file, and answered the request.
  EXPECT_EQ(PacketsIn(peer.inbound()), 1);
  EXPECT_EQ(ReadFile(peer.inbound() + "/report.txt"), PatternBytes(4321, 7)) << "the attached file, whole";
  EXPECT_TRUE(SameFile(side.inbound + "OFFERED.LST", s.offered));

  // A tosser no one here wrote reads every message out of that packet.
  orba::test::CrashMailPeer tosser(s.tossDir);
  tosser.Configure("2:5020/999", "2:240/5", "Secret");
  EXPECT_EQ(tosser.Toss(peer.inbound()), 0);
  std::map<std::string, std::string> sent = BySubject(s.messages);
  std::map<int, std::string> tossed;
  int n = 0;
  for (const std::string& path : tosser.Netmail()) tossed[n++] = ReadFile(path);
  std::map<std::string, std::string> received = BySubject(tossed);
  ASSERT_EQ(received.size(), sent.size()) << tosser.Log();
  for (const auto& [subject, bytes] : sent) {
    SCOPED_TRACE(subject);
    ASSERT_EQ(received.count(subject), 1u);
    StoredMessage ours, theirs;
    ASSERT_TRUE(ParseStoredMessage(bytes, &ours));
    ASSERT_TRUE(ParseStoredMessage(received[subject], &theirs));
    EXPECT_EQ(orba::FieldText(theirs.header.fromUserName), orba::FieldText(ours.header.fromUserName));
    EXPECT_EQ(orba::FieldText(theirs.header.toUserName), orba::FieldText(ours.header.toUserName));
    EXPECT_EQ(theirs.header.destNet, ours.header.destNet);
    EXPECT_EQ(theirs.header.destNode, ours.header.destNode);
    // The tosser ends a text that does not end a line with a CR.
    std::string text(ours.text);
    if (!text.empty() && text.back() != '\r') text += '\r';
    EXPECT_EQ(std::string(theirs.text), text);
  }

  // Here: the messages are marked Sent, the one that asked is gone, and so
  // are the KFS file, the packet and the request file.
  std::string netmail(orba::FieldText(gConfig.paths.netmailPath));
  for (int number : {1, 3, 4}) {
    std::string bytes = ReadFile(netmail + std::to_string(number) + ".msg");
    ASSERT_GE(bytes.size(), kStoredHeaderSize) << number;
    StoredMessage m;
    ASSERT_TRUE(ParseStoredMessage(bytes, &m));
    EXPECT_TRUE(m.header.attribute & MSG_SENT) << number;
  }
  EXPECT_FALSE(fs::exists(netmail + "2.msg")) << "KillSent";
  EXPECT_FALSE(fs::exists(s.attached)) << "KFS";
  for (const auto& e : fs::directory_iterator(side.dir + "/temp")) ADD_FAILURE() << "left behind: " << e.path();
}

}  // namespace calltest
