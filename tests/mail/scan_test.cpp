// The netmail scan and the packet builder on a real folder, with the real
// session list as the outbound queue: routing decisions, packets, attached
// and requested files, the log, and what a bad folder or a full entry does.
#include "mail/netmail_scan.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <memory>

#include "fido/address.h"
#include "mail/add_file.h"
#include "mail/cleanup.h"
#include "mail/packet_format.h"
#include "packet_reader.h"
#include "scan_fixture.h"

namespace {

using ScanTest = ScanFolderTest;

// Runs the scan from single decisions up to whole folders. RouteMessage is first tried alone
// against a route text; the later tests put messages in the netmail folder, scan it, and compare
// the session entries, the packets on disk and the log. Several tests scan twice, because the
// numbers listed on an entry and the marks on the messages left by one scan decide what the next
// one does. The last test works on the creation of packet files directly.
TEST_F(ScanTest, RoutingDecidesEachMessagesNextHop) {
  const std::string route =
      "ACCEPT-FROM 2:240/5.* 2:240/7\r\n"
      "ROUTE-FILES 2:240/2 2:246/*\r\n"
      "ROUTE-TO 2:240/1 2:*\r\n"
      "route-to 2:240/3 2:246/*\r\n"  // matches too, but the first line wins
      "ROUTE-TO 2:240/5 3:*\r\n"
      "SEND-TO 2:240/1 2:240/2 2:246/12 2:241/7\r\n";
  struct Case {
    const char* what;
    FidoAddress from, to;
    uint16_t attribute;
    uint32_t dialPoints;
    MessageFate fate;
    FidoAddress hop;
  };
  const FidoAddress own{2, 240, 5, 0}, far{2, 246, 12, 0}, other{2, 246, 13, 0};
  // Crash mail skips ROUTE-TO, attaches follow ROUTE-FILES, and requests follow neither. Messages
  // that are sent, held or for this system keep their destination as hop: 2:241/7 matches "2:*"
  // too, yet does not become 2:240/1. With dialPoints 0, 2:246/12.3 is reduced to its boss
  // 2:246/12, which SEND-TO lists; with 1 the point stays and is not in the list.
  const Case cases[] = {
      {"plain: routed to the hub", own, far, 0, 1, MessageFate::kSend, {2, 240, 1, 0}},
      {"crash: not routed, in SEND-TO", own, far, MSG_CRASH, 1, MessageFate::kSend, far},
      {"crash: not routed, not in SEND-TO", own, other, MSG_CRASH, 1, MessageFate::kNotInSendTo, other},
      {"attach: routed by ROUTE-FILES only", own, other, MSG_FILE_ATTACHED, 1, MessageFate::kSend, {2, 240, 2, 0}},
      {"request: routed by neither", own, other, MSG_FILE_REQUEST, 1, MessageFate::kNotInSendTo, other},
      {"sent attach", own, far, MSG_SENT | MSG_FILE_ATTACHED, 1, MessageFate::kAlreadySent, far},
      {"held", own, far, MSG_HOLD_FOR_PICKUP, 1, MessageFate::kHeld, far},
      {"to an own AKA", own, {2, 241, 7, 0}, 0, 1, MessageFate::kForUs, {2, 241, 7, 0}},
      {"origin not accepted", {2, 250, 1, 0}, far, MSG_CRASH, 1, MessageFate::kNotAccepted, far},
      {"origin accepted", {2, 240, 7, 0}, far, 0, 1, MessageFate::kSend, {2, 240, 1, 0}},
      {"own point accepted", {2, 240, 5, 9}, far, 0, 1, MessageFate::kSend, {2, 240, 1, 0}},
      {"point, points not dialled", own, {2, 246, 12, 3}, MSG_CRASH, 0, MessageFate::kSend, far},
      {"point, points dialled", own, {2, 246, 12, 3}, MSG_CRASH, 1, MessageFate::kNotInSendTo, {2, 246, 12, 3}},
      {"routed to this system", own, {3, 1, 1, 0}, 0, 1, MessageFate::kRoutedToUs, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set for each case, since the setting would otherwise carry over from the case before.
    gConfig.mail.dialPoints = c.dialPoints;
    TestMessage m;
    m.origin = c.from;
    m.destination = c.to;
    m.attribute = c.attribute;
    std::string bytes = StoredBytes(m);
    StoredMessage message;
    ASSERT_TRUE(ParseStoredMessage(bytes, &message));
    MessageRouting r = RouteMessage(route, message);
    EXPECT_EQ(r.fate, c.fate);
    // Compared as text, so that a failure prints readable addresses.
    EXPECT_EQ(FormatAddressWithPoint(r.nextHop), FormatAddressWithPoint(c.hop));
  }

  // Without ACCEPT-FROM only the system's own messages pass; without
  // SEND-TO nothing goes.
  TestMessage m;
  m.attribute = MSG_CRASH;
  m.destination = far;
  // The crash attribute keeps routing out of it, so each result depends only on the origin and on
  // which of the two keywords is there.
  for (FidoAddress from : {own, FidoAddress{2, 240, 7, 0}}) {
    m.origin = from;
    std::string bytes = StoredBytes(m);
    StoredMessage message;
    ASSERT_TRUE(ParseStoredMessage(bytes, &message));
    EXPECT_EQ(RouteMessage("SEND-TO *", message).fate, from.node == 5 ? MessageFate::kSend : MessageFate::kNotAccepted);
    EXPECT_EQ(RouteMessage("ACCEPT-FROM *", message).fate, MessageFate::kNotInSendTo);
  }
}

TEST_F(ScanTest, MessagesForOneHopShareOnePacketAndAreNeverPackedTwice) {
  // The default destination 2:246/12 and b's 2:250/3 both match "2:*", so both messages go to the
  // hub 2:240/1, the only address in SEND-TO.
  Route("ACCEPT-FROM *\r\nROUTE-TO 2:240/1 2:*\r\nSEND-TO 2:240/1\r\n");
  TestMessage a, b, sent;
  b.destination = {2, 250, 3, 0};
  b.subject = "Second";
  sent.attribute |= MSG_SENT;
  std::string first = Store("2.msg", a);  // lower case, as Linux tossers name them
  Store("3.MSG", b);
  Store("7.msg", sent);

  ASSERT_EQ(ScanNetmail(hooks_), 1) << LogText();
  SessionEntry* entry = EntryFor({2, 240, 1, 0});
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->status, 'W');
  const FileEntry& file = entry->files[0];
  EXPECT_EQ(file.flags, PACKET_FILE_FLAGS);
  // The packet's entry lists the numbers of its stored messages; the zero in the third slot ends
  // the list.
  EXPECT_EQ(std::vector<uint16_t>(file.messages, file.messages + 3), (std::vector<uint16_t>{2, 3, 0}));
  EXPECT_EQ(entry->files[1].path[0], '\0');
  std::string packetBytes = Read(file.path);
  EXPECT_EQ(file.size, packetBytes.size());
  mailtest::ReadPacket packet;
  ASSERT_TRUE(mailtest::ReadPacketBytes(packetBytes, &packet));
  EXPECT_TRUE(packet.closed);
  ASSERT_EQ(packet.messages.size(), 2u);
  EXPECT_EQ(packet.messages[0], Packed(a)) << "the packed message keeps the final destination";
  EXPECT_EQ(packet.messages[1], Packed(b));
  // The packet header names the hop, while the packed messages inside still name their final
  // destinations.
  EXPECT_EQ(packet.header.destNet, 240);
  EXPECT_EQ(packet.header.destNode, 1);
  EXPECT_EQ(packet.header.origNode, 5);
  EXPECT_EQ(packet.header.baud, 9600);
  EXPECT_EQ(std::string(packet.header.password, 8), "LAST1234") << "the last matching password";
  struct stat info;
  ASSERT_EQ(stat(file.path, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the header holds the session password";

  EXPECT_TRUE(Logged("Msg 2 to 2:240/1.0")) << LogText();
  EXPECT_TRUE(Logged("Msg 3 to 2:240/1.0"));
  EXPECT_TRUE(Logged("Netmail: 3 messages, 2 packed, 0 waiting in packets, 1 sent before, 0 for this system, "
                     "0 left unsent"));
  uint8_t stamp[16];
  // The buffer is larger than the expected 12 bytes, so a somewhat longer value shows in the
  // returned length; one above 16 bytes fails with ERANGE. A message without the attribute fails
  // with ENODATA, so the branch below accepts neither.
  ssize_t n = getxattr(first.c_str(), kScanAttributeName, stamp, sizeof stamp);
  if (n >= 0) {
    ASSERT_EQ(n, 12);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stamp), 4), std::string("\xFE\xFF\x08\x00", 4));
  } else {
    EXPECT_EQ(errno, ENOTSUP) << "a file system without user attributes is the only excuse";
  }

  // A second scan before the session leaves the packet as it is.
  log_.clear();
  ASSERT_EQ(ScanNetmail(hooks_), 1);
  EXPECT_EQ(Read(file.path), packetBytes);
  // A waiting message is logged with its final destination 2:246/12, whereas the first scan named
  // the hop.
  EXPECT_TRUE(Logged("Msg 2 to 2:246/12.0 waits in a packet already")) << LogText();
  EXPECT_TRUE(Logged("Netmail: 3 messages, 0 packed, 2 waiting in packets, 1 sent before, 0 for this system, "
                     "0 left unsent"));

  // Delivered: the clean-up marks them, and the next scan counts them sent.
  entry->files[0].sent = 1;
  EXPECT_EQ(CleanUpEntry(entry, CLEANUP_SENT), 1);
  log_.clear();
  ASSERT_EQ(ScanNetmail(hooks_), 1);
  // The three are 7.msg, which had Sent from the start, and the two messages just delivered.
  EXPECT_TRUE(Logged("Netmail: 3 messages, 0 packed, 0 waiting in packets, 3 sent before, 0 for this system, "
                     "0 left unsent"))
      << LogText();
}

TEST_F(ScanTest, AttachesAndRequestsGoOnTheEntry) {
  Route("ACCEPT-FROM *\nROUTE-FILES 2:240/2 *\nSEND-TO 2:240/2 2:246/12\n");
  // Makes the scan create its entries with status 'H'; without it the previous test got 'W'.
  gConfig.mail.initialHold = 1;
  std::string a = MakeFile("a", "aaaa"), b = MakeFile("b", "bb");
  TestMessage attach;
  attach.attribute |= MSG_FILE_ATTACHED;
  // A comma with a blank and a blank alone both separate names, and the last name belongs to no
  // file.
  attach.subject = a + ", " + b + " NOFILE.ZIP";  // within the subject's 71 characters
  attach.extraKludges = "\x01" "FLAGS KFS TFS\r";
  TestMessage request;
  request.attribute |= MSG_FILE_REQUEST;
  request.subject = "FILES, NODELIST";
  Store("4.msg", attach);
  Store("5.msg", request);

  ASSERT_EQ(ScanNetmail(hooks_), 1) << LogText();
  SessionEntry* hub = EntryFor({2, 240, 2, 0});
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(hub->status, 'H');
  EXPECT_STREQ(hub->files[1].path, a.c_str());
  // The two flags come from the FLAGS kludge: TFS asks for truncating the sent file and KFS for
  // deleting it.
  EXPECT_EQ(hub->files[1].flags, FILE_TRUNCATE_WHEN_DONE | FILE_DELETE_WHEN_DONE);
  EXPECT_STREQ(hub->files[2].path, b.c_str());
  // The missing NOFILE.ZIP takes no slot, so the list ends behind a and b.
  EXPECT_EQ(hub->files[3].path[0], '\0');
  EXPECT_TRUE(Logged("\t" + a + " to 2:240/2.0")) << LogText();
  EXPECT_TRUE(Logged("\tNOFILE.ZIP to 2:240/2.0"));
  EXPECT_TRUE(Logged("\tNOFILE.ZIP is no file that can be sent"));

  SessionEntry* node = EntryFor({2, 246, 12, 0});
  ASSERT_NE(node, nullptr);
  // The name is net and node as four hex digits each: 246 is 00F6 and 12 is 000C.
  std::string requestFile = Path("temp/00F6000C.REQ");
  EXPECT_EQ(Read(requestFile), "FILES\r\nNODELIST\r\n");
  bool listed = false;
  // Looks through all slots, so the test does not depend on where the request file stands.
  for (const FileEntry& f : node->files) listed |= requestFile == f.path && f.flags == 5;
  EXPECT_TRUE(listed);
  EXPECT_TRUE(Logged("\tFILES request from 2:246/12.0"));
  EXPECT_TRUE(Logged("\tNODELIST request from 2:246/12.0"));
}

TEST_F(ScanTest, FilesThatAreNoMessagesAreLoggedAndLeftAlone) {
  Route("ACCEPT-FROM *\r\nSEND-TO *\r\n");
  // A complete valid message, so the link to it below can be refused only for being a link.
  std::string outside = MakeFile("secret.txt", StoredBytes(TestMessage{}));
  TestMessage m;
  m.attribute |= MSG_CRASH;
  Store("abc.msg", m);
  Store("0.msg", m);
  Store("4.msg", m);
  // Reads as number 4 as well. Of the two files this one is packed, and 4.msg is the one reported
  // as left.
  Store("04.MSG", m);
  ASSERT_EQ(symlink(outside.c_str(), Path("netmail/2.msg").c_str()), 0);
  MakeFile("netmail/3.msg", StoredBytes(m).substr(0, 100));
  std::filesystem::create_directory(Path("netmail/6.msg"));

  ASSERT_EQ(ScanNetmail(hooks_), 1) << LogText();
  EXPECT_TRUE(Logged(Path("netmail/abc.msg") + " left unsent: its name is no message number")) << LogText();
  EXPECT_TRUE(Logged(Path("netmail/0.msg") + " left unsent: its name is no message number"));
  EXPECT_TRUE(Logged(Path("netmail/2.msg") + " left unsent: not a plain file"));
  EXPECT_TRUE(Logged(Path("netmail/6.msg") + " left unsent: not a plain file"));
  EXPECT_TRUE(Logged("Msg 3 left unsent: too short for a stored message (100 bytes)"));
  EXPECT_TRUE(Logged("Msg 4 to 2:246/12.0"));
  EXPECT_TRUE(Logged(Path("netmail/4.msg") + " left unsent: another file has the same number"));
  // Seven names are counted, the link and the folder included; six are left and only 04.MSG is
  // packed.
  EXPECT_TRUE(Logged("Netmail: 7 messages, 1 packed, 0 waiting in packets, 0 sent before, 0 for this system, "
                     "6 left unsent"));
  // Size 0 only asks for the attribute's length; -1 means that the scan put no attribute on the
  // link's target.
  EXPECT_EQ(getxattr(outside.c_str(), kScanAttributeName, nullptr, 0), -1) << "nothing reaches through the link";
  EXPECT_EQ(Read(outside), StoredBytes(TestMessage{}));
}

TEST_F(ScanTest, AnUnreadableRouteFileOrALockedMessageStopsTheScan) {
  Store("2.msg", TestMessage{});
  // The fixture only sets the route file's path, so this first scan finds no file there.
  EXPECT_EQ(ScanNetmail(hooks_), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].rfind("Cannot open routefile\n", 0), 0u) << boxes_[0];
  EXPECT_TRUE(list_->Entries().empty());

  // Another program (an editor) holds 3.msg locked.
  Route("ACCEPT-FROM *\r\nSEND-TO *\r\n");
  std::string held = Store("3.msg", TestMessage{});
  Store("4.msg", TestMessage{});
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The lock needs a second process: fcntl locks belong to a process and never conflict with its
  // own.
  pid_t editor = fork();
  if (editor == 0) {
    // The editor ends with the test even when the test dies first; ctest
    // would otherwise wait for it on the output pipe it inherited.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int fd = open(held.c_str(), O_RDWR);
    // The zeroed start and length cover the file from its beginning to its end, however long it
    // grows.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    fcntl(fd, F_SETLK, &lock);
    (void)!write(ready[1], "x", 1);
    // Keeps the process and its descriptor alive, since the lock ends with either of them.
    pause();
    // Leaves without the exit handlers and stream flushing inherited from the test process.
    _exit(0);
  }
  ASSERT_GT(editor, 0) << "no editor started";  // kill(-1) would reach every process
  char c;
  // Waits for the byte written after the locking call, so the scan does not start too early.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  boxes_.clear();
  EXPECT_EQ(ScanNetmail(hooks_), 0);
  // Comes before the checks, because a failing ASSERT would return and leave the child running.
  kill(editor, SIGKILL);
  waitpid(editor, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].rfind("Cannot open netmail " + held + "\n", 0), 0u) << boxes_[0];
  EXPECT_TRUE(Logged("Msg 2 to 2:246/12.0"));
  EXPECT_FALSE(Logged("Msg 4 to 2:246/12.0")) << "the scan ends at the locked file";
}

TEST_F(ScanTest, AFullPacketStartsAnotherAndAFullEntryLeavesTheMessage) {
  Route("ACCEPT-FROM *\r\nSEND-TO *\r\n");
  TestMessage m;
  m.attribute |= MSG_CRASH;
  // One message more than a packet's list can hold, all for the same hop.
  for (int i = 1; i <= kMaxFileMessages + 1; ++i) Store(std::to_string(i) + ".msg", m);
  ASSERT_EQ(ScanNetmail(hooks_), 1) << LogText();
  SessionEntry* entry = EntryFor({2, 246, 12, 0});
  ASSERT_NE(entry, nullptr);
  // Message i is expected in slot i - 1, which also shows that messages are taken in the order of
  // their numbers and not of their names as text.
  EXPECT_EQ(entry->files[0].messages[kMaxFileMessages - 1], kMaxFileMessages);
  EXPECT_EQ(entry->files[1].messages[0], kMaxFileMessages + 1);
  EXPECT_NE(std::string(entry->files[0].path), entry->files[1].path);
  mailtest::ReadPacket packet;
  ASSERT_TRUE(mailtest::ReadPacketBytes(Read(entry->files[1].path), &packet));
  EXPECT_EQ(packet.messages.size(), 1u);
  EXPECT_TRUE(packet.closed);

  // An entry with 20 files takes no further packet.
  for (int i = 2; i < kMaxFiles; ++i) ASSERT_GE(AddFileToEntry(entry, MakeFile("f" + std::to_string(i), "x").c_str(), 0), 0);
  // The second packet still had free slots and would have taken the message. None of the numbers
  // written here is 60, which would count as waiting already.
  for (int i = 0; i < kMaxFileMessages; ++i) entry->files[1].messages[i] = static_cast<uint16_t>(100 + i);  // full too
  Store("60.msg", m);
  log_.clear();
  ASSERT_EQ(ScanNetmail(hooks_), 1);
  EXPECT_TRUE(Logged("Msg 60 to 2:246/12.0 left unsent: the entry has no room for 1 more files")) << LogText();
}

TEST_F(ScanTest, ANewPacketNameIsMadeUniqueAndGivesUpInBoundedTime) {
  std::tm t{};
  t.tm_mday = 3;
  t.tm_hour = 10;
  t.tm_min = 11;
  t.tm_sec = 12;
  // 10 * 11 * 12 is 1320 = 0x528, so the name is 03052898.PKT and the next free one ends in 99.
  std::string taken = PacketName(Path("temp/"), t, 98);
  // MakeFile puts the test folder in front, so the folder part of the name is cut off first.
  MakeFile("temp/" + taken.substr(taken.rfind('/') + 1), "");
  std::string path;
  int fd = CreatePacketFile(Path("temp/"), t, 98, &path);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(path, PacketName(Path("temp/"), t, 99));

  // A second full of packets: the time part counts on.
  for (int h = 0; h < 100; ++h) MakeFile("temp/" + PacketName("", t, h), "");
  fd = CreatePacketFile(Path("temp/"), t, 50, &path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The hundredths asked for, 50, are kept, and the name differs by the count given as the last
  // argument.
  EXPECT_EQ(path, PacketName(Path("temp/"), t, 50, 1));

  // A folder that cannot be written gives up at once.
  EXPECT_EQ(CreatePacketFile(Path("no-such-folder/"), t, 50, &path), -1);
  // A single box shows that the failure was reported once and not for each name that could be
  // tried.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].rfind("Cannot create file " + Path("no-such-folder/"), 0), 0u) << boxes_[0];
}

}  // namespace
