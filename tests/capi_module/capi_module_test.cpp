// The ISDN module as an application meets it: loaded by name, driven by
// whole messages, its B channel a TCP connection to a peer on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "module_harness.h"

namespace capitest {
namespace {

using Clock = std::chrono::steady_clock;

// The tests index messages by hand. The header has the length at byte 0, the application id at 2,
// the command at 4, the subcommand at 5 and the message number at 6; words have their low byte
// first. Parameters start at byte 8.
constexpr uint8_t kConnect = 0x02, kConnectActive = 0x03, kDisconnect = 0x04, kListen = 0x05,
                  kSelectB2 = 0x40, kSelectB3 = 0x80, kConnectB3 = 0x82, kConnectB3Active = 0x83,
                  kDisconnectB3 = 0x84, kDataB3 = 0x86;
// A confirmation answers a request and carries its number. An indication comes from the module
// unasked and is answered with a response carrying the indication's number.
constexpr uint8_t kConf = 0x01, kInd = 0x02;
constexpr char kNumber[] = "5551234";

// Uses the steady clock, so setting the system time cannot spoil the pace checks. Parts of a
// millisecond are dropped.
long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class CapiModuleTest : public ::testing::Test {
 protected:
  // The PLCI names the call itself, the NCCI the B3 connection on top of it. Both are 0 until the
  // module has given them out.
  struct Call {
    uint16_t plci = 0;
    uint16_t ncci = 0;
  };

  void SetUp() override { ASSERT_TRUE(f.loaded()) << f.loadError(); }

  // The next message, which must be `command`/`subcommand`.
  Received Expect(uint16_t appl, uint8_t command, uint8_t subcommand) {
    // Takes exactly one message, whatever it is, so an extra message between two expected ones
    // fails the test. The checks are not fatal and the message is returned even if it is the wrong
    // one.
    Received r = f.Next(appl);
    EXPECT_EQ(r.command(), command) << "message:" << Hex(r.message);
    EXPECT_EQ(r.subcommand(), subcommand) << "message:" << Hex(r.message);
    return r;
  }

  // The directory sends kNumber to the peer; the call is set up up to its
  // B3 connection with the given data length.
  Call SetUpCall(uint16_t appl, Peer& peer, uint16_t dataLength) {
    // Written before the request, because the peer has a port of its own that the directory must
    // name.
    f.WriteDirectory(std::string(kNumber) + "  127.0.0.1:" + std::to_string(peer.port()) + "\n");
    Call call;
    EXPECT_EQ(f.Put(appl, ConnectReq(appl, 1, kNumber)), 0);
    Received conf = Expect(appl, kConnect, kConf);
    EXPECT_EQ(conf.number(), 1);
    EXPECT_EQ(Word(conf.message, 10), 0) << "info";
    call.plci = Word(conf.message, 8);
    EXPECT_NE(call.plci, 0);
    // CONNECT_ACTIVE_IND is expected only after the peer has taken the connection; the
    // confirmation before it says just that the call was started.
    EXPECT_TRUE(peer.Accept());
    Received active = Expect(appl, kConnectActive, kInd);
    EXPECT_EQ(Word(active.message, 8), call.plci);
    EXPECT_EQ(f.Put(appl, IdResp(appl, kConnectActive, active.number(), call.plci)), 0);
    // The protocols are chosen between the active call and CONNECT_B3_REQ. The data length given
    // with B2 later limits the size of received blocks.
    EXPECT_EQ(f.Put(appl, SelectB2Req(appl, 2, call.plci, dataLength)), 0);
    EXPECT_EQ(Word(Expect(appl, kSelectB2, kConf).message, 10), 0);
    EXPECT_EQ(f.Put(appl, SelectB3Req(appl, 3, call.plci)), 0);
    EXPECT_EQ(Word(Expect(appl, kSelectB3, kConf).message, 10), 0);
    EXPECT_EQ(f.Put(appl, ConnectB3Req(appl, 4, call.plci)), 0);
    Received b3 = Expect(appl, kConnectB3, kConf);
    // This confirmation has the PLCI at 8 and the new NCCI at 10, which moves the info word to 12.
    // In the other confirmations of this method it is at 10.
    EXPECT_EQ(Word(b3.message, 8), call.plci);
    EXPECT_EQ(Word(b3.message, 12), 0) << "info";
    call.ncci = Word(b3.message, 10);
    Received b3Active = Expect(appl, kConnectB3Active, kInd);
    EXPECT_EQ(Word(b3Active.message, 8), call.ncci);
    // From here on the NCCI, not the PLCI, identifies the connection in data messages.
    EXPECT_EQ(f.Put(appl, IdResp(appl, kConnectB3Active, b3Active.number(), call.ncci)), 0);
    return call;
  }

  // Takes DATA_B3_INDs, answering each, until `count` bytes came.
  Bytes ReceiveData(uint16_t appl, Call call, size_t count, uint16_t largestBlock) {
    Bytes data;
    while (data.size() < count) {
      Received ind = f.Next(appl);
      // Leaves the loop on a foreign message, as waiting for more data might never end. The caller
      // then gets fewer bytes than it asked for.
      if (ind.command() != kDataB3 || ind.subcommand() != kInd) {
        ADD_FAILURE() << "expected DATA_B3_IND:" << Hex(ind.message);
        break;
      }
      EXPECT_EQ(Word(ind.message, 8), call.ncci);
      EXPECT_LE(Word(ind.message, 10), largestBlock);
      data.insert(data.end(), ind.data.begin(), ind.data.end());
      // Each block has to be answered, with its number from byte 16, because the module stops
      // delivering once the registered number of blocks is unanswered.
      f.Put(appl, DataB3Resp(appl, ind.number(), call.ncci, ind.message[16]));
    }
    return data;
  }

  ModuleFixture f;
};

TEST_F(CapiModuleTest, LoadedByNameItRegistersApplicationsAndNamesItself) {
  char text[200];
  // Without a zero byte in the buffer, a length below 64 shows that the module ended the text
  // itself.
  memset(text, 'x', sizeof text);
  EXPECT_EQ(f.module().apiGetManufacturer(text), 0);
  EXPECT_GT(strnlen(text, 64), 0u);
  EXPECT_LT(strnlen(text, 64), 64u);
  EXPECT_EQ(f.module().apiGetVersion(text), 0);
  EXPECT_GT(strnlen(text, 64), 0u);
  EXPECT_LT(strnlen(text, 64), 64u);

  // The arguments are the queue size in messages, the number of connections, the number of data
  // blocks and the block length, in the order apiRegister takes them.
  uint16_t first = f.Register(8, 1, 7, 2048);
  uint16_t second = f.Register(8, 2, 3, 512);
  EXPECT_NE(first, 0);
  EXPECT_NE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(f.Release(first), 0);
  EXPECT_EQ(f.Release(first), 0x1002) << "a released id is unknown";
  void* message = nullptr;
  // A known application with an empty queue gets a different code from a released one, which is no
  // longer known at all.
  EXPECT_EQ(f.module().apiGetMessage(second, &message), 0x1006) << "nothing waiting";
  EXPECT_EQ(f.module().apiGetMessage(first, &message), 0x1002);
}

TEST_F(CapiModuleTest, RegistrationIsRefusedForBadSizesBuffersAndSettings) {
  // A good buffer for the cases, so that each has one wrong argument. The result 0 means refused,
  // since a real application id is never 0.
  void* buffer = capi::AllocMemory(capi::RegistrationBufferSize(8, 1, 7, 2048));
  // Ordinary heap memory, which the last case counts on lying above 4 GiB. Data addresses in the
  // messages have only 32 bits.
  std::vector<uint8_t> heap(capi::RegistrationBufferSize(8, 1, 7, 2048));
  struct Case {
    const char* what;
    void* buffer;
    uint16_t messages, connections, blocks, blockLen;
  } cases[] = {
      {"no buffer", nullptr, 8, 1, 7, 2048},
      {"no messages", buffer, 0, 1, 7, 2048},
      {"no connections", buffer, 8, 0, 7, 2048},
      {"no blocks", buffer, 8, 1, 0, 2048},
      {"block numbers are 8 bits", buffer, 8, 1, 256, 8},
      {"empty blocks", buffer, 8, 1, 7, 0},
      {"a buffer above 4 GiB", heap.data(), 8, 1, 7, 2048},
  };
  for (const Case& c : cases)
    EXPECT_EQ(f.module().apiRegister(c.buffer, c.messages, c.connections, c.blocks, c.blockLen), 0) << c.what;

  // The arguments are now all good, so only the unreadable pace can be the cause of the refusal.
  f.WriteSettings("pace = fast\n");
  EXPECT_EQ(f.module().apiRegister(buffer, 8, 1, 7, 2048), 0) << "a bad settings line";
  capi::FreeMemory(buffer);
}

TEST_F(CapiModuleTest, PutTakesOnlyWellFormedRequestsAndResponses) {
  uint16_t appl = f.Register(8, 1, 7, 2048);
  // The broken messages below are copies of this one with a single byte changed, apart from the
  // one built for another application.
  Bytes listen = ListenReq(appl, 1);
  Bytes shortLength = listen;
  // The header alone is 8 bytes, so 7 cannot be a whole message.
  shortLength[0] = 7;
  Bytes otherAppl = ListenReq(appl + 1, 1);
  Bytes confirmation = listen;
  confirmation[5] = kConf;
  Bytes unknown = listen;
  unknown[4] = 0x55;
  Bytes truncated = listen;
  // The header says 16 while the vector keeps its size: the module judges by the length in the
  // message, and 16 is too short for the parameters of a listen request.
  truncated[0] = 16;
  Bytes tooLong = listen;
  tooLong[0] = 181;
  struct Case {
    const char* what;
    uint16_t appl;
    const Bytes* message;
    uint16_t rc;
  } cases[] = {
      {"an unknown application", static_cast<uint16_t>(appl + 1), &listen, 0x1002},
      {"a length below the header", appl, &shortLength, 0x1003},
      {"a length beyond a message slot", appl, &tooLong, 0x1003},
      {"another application's id in the header", appl, &otherAppl, 0x1003},
      {"a confirmation", appl, &confirmation, 0x1004},
      {"an unknown command", appl, &unknown, 0x1004},
      {"a request shorter than its parameters", appl, &truncated, 0x1003},
      {"a listen request", appl, &listen, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(f.Put(c.appl, *c.message), c.rc) << c.what;

  Received conf = Expect(appl, kListen, kConf);
  // 8 bytes of header, 1 byte and the info word at offset 9 make 11.
  EXPECT_EQ(conf.message.size(), 11u);
  EXPECT_EQ(Word(conf.message, 2), appl);
  EXPECT_EQ(conf.number(), 1) << "a confirmation carries its request's number";
  EXPECT_EQ(Word(conf.message, 9), 0) << "info";
  EXPECT_TRUE(f.Quiet(appl, 200)) << "the refused messages had no answer";
}

TEST_F(CapiModuleTest, QueueIsFullWhileTheApplicationFetchesNothing) {
  // Registered directly with the module, because nothing may fetch the messages in the background
  // here.
  void* buffer = capi::AllocMemory(capi::RegistrationBufferSize(2, 1, 1, 64));
  uint16_t appl = f.module().apiRegister(buffer, 2, 1, 1, 64);  // no signal handler
  ASSERT_NE(appl, 0);
  uint16_t rc = 0;
  int taken = 0;
  // The pause gives the module time to turn each request into a confirmation that stays in the
  // queue of 2. The limit of 50 ends the loop if the queue never reports that it is full.
  while (taken < 50 && (rc = f.Put(appl, ListenReq(appl, static_cast<uint16_t>(taken + 1)))) == 0) {
    ++taken;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(rc, 0x1005);
  EXPECT_GE(taken, 2);
  EXPECT_LT(taken, 50);

  // Fetching makes room again; the confirmations come in order.
  uint16_t expected = 1;
  auto end = Clock::now() + std::chrono::seconds(5);
  // The accepted requests were numbered from 1, so with 3 taken the loop expects 1, 2, 3 and
  // leaves expected at 4. An empty queue is tried again, since a confirmation may still be on its
  // way.
  while (expected <= taken && Clock::now() < end) {
    void* message = nullptr;
    if (f.module().apiGetMessage(appl, &message) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // The message is read before the next fetch, because it lies in memory that the module may use
    // again.
    auto* bytes = static_cast<uint8_t*>(message);
    EXPECT_EQ(bytes[4], kListen);
    EXPECT_EQ(bytes[6] | bytes[7] << 8, expected);
    ++expected;
  }
  EXPECT_EQ(expected, taken + 1);
  EXPECT_EQ(f.Put(appl, ListenReq(appl, 99)), 0);
  // Released before the buffer is freed, as the module uses it as long as the application is
  // registered.
  EXPECT_EQ(f.module().apiRelease(appl), 0);
  capi::FreeMemory(buffer);
}

TEST_F(CapiModuleTest, CallCarriesDataBothWaysAndClearsOnRequest) {
  f.WriteSettings("pace = 0\n");
  uint16_t appl = f.Register(16, 1, 4, 2048);
  Peer peer;
  // The registration allows blocks of 2048 bytes but the B2 protocol is set to 512, so the smaller
  // length must hold in the receiving part below.
  Call call = SetUpCall(appl, peer, 512);

  Bytes sent = RandomBytes(3 * 512, 1);
  // DATA_B3_REQ carries only the address of the data. Each block must stay allocated and unchanged
  // until its confirmation, so all three are freed after the loop that takes them.
  void* blocks[3];
  for (uint8_t b = 0; b < 3; ++b) {
    blocks[b] = capi::AllocMemory(512);
    memcpy(blocks[b], sent.data() + b * 512, 512);
    EXPECT_EQ(f.Put(appl, DataB3Req(appl, 10 + b, call.ncci, 512, capi::ToFarAddress(blocks[b]), b)), 0);
  }
  EXPECT_EQ(peer.Read(sent.size()), sent);
  for (uint8_t b = 0; b < 3; ++b) {
    Received conf = Expect(appl, kDataB3, kConf);
    EXPECT_EQ(conf.number(), 10 + b);
    EXPECT_EQ(Word(conf.message, 8), call.ncci);
    // A data confirmation has the NCCI at 8, the one-byte block number at 10 and so the info word
    // at the odd offset 11.
    EXPECT_EQ(conf.message[10], b) << "block number";
    EXPECT_EQ(Word(conf.message, 11), 0) << "info";
  }
  for (void* block : blocks) capi::FreeMemory(block);

  Bytes answer = RandomBytes(2000, 2);
  ASSERT_TRUE(peer.Send(answer));
  // 2000 bytes at 512 a block need at least four indications, as three carry only 1536.
  EXPECT_EQ(ReceiveData(appl, call, answer.size(), 512), answer) << "in blocks of the B2 data length";

  // The connection is cleared from the top down, B3 first and then the call. Each step brings a
  // confirmation of the request and then an indication that it is done.
  EXPECT_EQ(f.Put(appl, DisconnectB3Req(appl, 20, call.ncci)), 0);
  EXPECT_EQ(Word(Expect(appl, kDisconnectB3, kConf).message, 10), 0);
  Received b3Gone = Expect(appl, kDisconnectB3, kInd);
  EXPECT_EQ(Word(b3Gone.message, 8), call.ncci);
  EXPECT_EQ(Word(b3Gone.message, 10), 0) << "reason";
  EXPECT_EQ(f.Put(appl, IdResp(appl, kDisconnectB3, b3Gone.number(), call.ncci)), 0);
  EXPECT_EQ(f.Put(appl, DisconnectReq(appl, 21, call.plci)), 0);
  EXPECT_EQ(Word(Expect(appl, kDisconnect, kConf).message, 10), 0);
  Received gone = Expect(appl, kDisconnect, kInd);
  EXPECT_EQ(Word(gone.message, 8), call.plci);
  EXPECT_EQ(Word(gone.message, 10), 0) << "reason";
  EXPECT_TRUE(peer.SeesHangUp());

  std::string trace = f.TraceText();
  // The message is 26 bytes long, and the dump begins with that length, low byte first: 26 is 1a
  // 00.
  EXPECT_NE(trace.find("> CONNECT_REQ #1 (26): 1a 00"), std::string::npos) << trace;
  EXPECT_NE(trace.find("< CONNECT_B3_ACTIVE_IND"), std::string::npos) << trace;
  EXPECT_NE(trace.find("connected to 127.0.0.1:" + std::to_string(peer.port())), std::string::npos) << trace;
}

TEST_F(CapiModuleTest, FarEndHangingUpClearsB3ThenTheCall) {
  f.WriteSettings("pace = 0\n");
  uint16_t appl = f.Register(16, 1, 4, 2048);
  Peer peer;
  Call call = SetUpCall(appl, peer, 2048);
  ASSERT_TRUE(peer.Send(RandomBytes(100, 3)));
  peer.Close();
  EXPECT_EQ(ReceiveData(appl, call, 100, 2048).size(), 100u) << "what was sent before the hang-up arrives";
  // No confirmation comes first, because the application asked for nothing. The module takes down
  // both levels by itself, in the same order as for a request.
  EXPECT_EQ(Word(Expect(appl, kDisconnectB3, kInd).message, 10), 0);
  Received gone = Expect(appl, kDisconnect, kInd);
  EXPECT_EQ(Word(gone.message, 8), call.plci);
  // A call ended by the far end carries this reason, while one that the application clears itself
  // has 0.
  EXPECT_EQ(Word(gone.message, 10), 0x3490);
}

TEST_F(CapiModuleTest, ReceivedBlocksWaitForTheirResponsesBeyondMaxB2Blocks) {
  f.WriteSettings("pace = 0\n");
  uint16_t appl = f.Register(16, 1, 2, 100);
  Peer peer;
  Call call = SetUpCall(appl, peer, 100);
  // Enough for ten blocks of 100 bytes, so the pause after two cannot come from a lack of data.
  ASSERT_TRUE(peer.Send(RandomBytes(1000, 4)));
  Received first = Expect(appl, kDataB3, kInd);
  Received second = Expect(appl, kDataB3, kInd);
  EXPECT_EQ(Word(first.message, 10), 100);
  EXPECT_EQ(second.message[16], first.message[16] + 1) << "block numbers count up";
  // The long at offset 12 is the address of the data, so it tells which slot of the registered
  // buffer a block lies in.
  EXPECT_NE(Long(first.message, 12), Long(second.message, 12)) << "each block has a slot of its own";
  EXPECT_TRUE(f.Quiet(appl, 300)) << "two blocks unanswered: no third";
  // Only the first block is answered. That frees just its slot, so the third block has to appear
  // at the same address.
  f.Put(appl, DataB3Resp(appl, first.number(), call.ncci, first.message[16]));
  Received third = Expect(appl, kDataB3, kInd);
  EXPECT_EQ(Long(third.message, 12), Long(first.message, 12)) << "the answered slot is used again";
  // The second and third blocks are now unanswered, which is again the limit of 2.
  EXPECT_TRUE(f.Quiet(appl, 300));
}

// As on a real line, a far end that writes faster than the B channel
// carries is held back at once: what it can put ahead of the line must
// arrive long before a Zmodem sender gives up waiting for the answer.
TEST_F(CapiModuleTest, AFarEndThatWritesFasterThanTheLineIsHeldBack) {
  f.WriteSettings("pace = 64000\n");
  uint16_t appl = f.Register(16, 1, 7, 2048);
  Peer peer;
  SetUpCall(appl, peer, 2048);
  // 64000 bit/s are 8000 bytes a second, so the limit below, 163840 bytes, is about 20 s of the
  // line. The 16 MiB only end the attempt if the peer is never held back.
  size_t ahead = peer.SendUntilHeldBack(size_t{16} << 20);
  EXPECT_LT(ahead, size_t{160} * 1024) << "at most 20 s of the line ahead (on loopback about 11 s)";
}

TEST_F(CapiModuleTest, SentBlocksBeyondMaxB2BlocksAreRefusedAndThePaceHolds) {
  f.WriteSettings("pace = 8000\n");  // 1000 bytes a second
  uint16_t appl = f.Register(16, 1, 2, 1000);
  Peer peer;
  Call call = SetUpCall(appl, peer, 1000);
  void* block = capi::AllocMemory(1000);
  auto start = Clock::now();
  // All three requests are accepted with 0; that the third is one too many shows only in its
  // confirmation. The same memory serves for all of them, as only the number of bytes is checked.
  for (uint8_t b = 0; b < 3; ++b)
    EXPECT_EQ(f.Put(appl, DataB3Req(appl, 10 + b, call.ncci, 1000, capi::ToFarAddress(block), b)), 0);
  // The refusal arrives first although its block was sent last, because the other two are
  // confirmed only when the line has had time to carry them.
  Received refused = Expect(appl, kDataB3, kConf);
  EXPECT_EQ(refused.message[10], 2) << "the third block";
  EXPECT_EQ(Word(refused.message, 11), 0x3008);
  Received firstDone = Expect(appl, kDataB3, kConf);
  Received secondDone = Expect(appl, kDataB3, kConf);
  long ms = MsSince(start);
  EXPECT_EQ(Word(firstDone.message, 11), 0);
  EXPECT_EQ(secondDone.message[10], 1);
  // 2000 bytes at 1000 bytes a second take 2000 ms; the limit leaves 100 ms for timing tolerance.
  EXPECT_GE(ms, 1900) << "two blocks of 1000 bytes at 8000 bit/s";
  EXPECT_EQ(peer.Read(2000).size(), 2000u);

  // Received bytes are paced as well.
  ASSERT_TRUE(peer.Send(RandomBytes(2000, 5)));
  start = Clock::now();
  ReceiveData(appl, call, 2000, 1000);
  // The first block of 1000 bytes may come at once and the second a second later, so the wait is
  // about 1000 ms and not 2000.
  EXPECT_GE(MsSince(start), 900) << "the second block waits for the first one's time";
  capi::FreeMemory(block);
}

// Calls that do not come up, each with the value it was given or the
// reason of what failed.
TEST_F(CapiModuleTest, CallsAreRefusedOrDroppedWithTheirValues) {
  // Gives a port number on which nobody listens any more, for the case in which the connection is
  // refused.
  Peer closed;
  uint16_t closedPort = closed.port();
  closed.StopListening();
  struct Case {
    const char* what;
    std::string settings;
    bool listed;
    bool peerThere;
    // What is not 0 here refuses the call in its confirmation, and then no DISCONNECT_IND may
    // follow.
    uint16_t confInfo;
    uint16_t disconnectReason;  // 0: no DISCONNECT_IND
  } cases[] = {
      {"refused by the module", "refuse = 0x3301\n", true, true, 0x3301, 0},
      {"dropped before it comes up", "drop = 0x34A2\n", true, true, 0, 0x34A2},
      {"a number not in the directory", "", false, true, 0, 0x3481},
      {"nobody answers the port", "", true, false, 0, 0x3491},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.WriteSettings(c.settings);
    Peer peer;
    uint16_t port = c.peerThere ? peer.port() : closedPort;
    // The other entry keeps the directory filled but without kNumber, so the lookup itself is what
    // fails.
    f.WriteDirectory(c.listed ? std::string(kNumber) + " 127.0.0.1:" + std::to_string(port) + "\n" : "999 x:1\n");
    uint16_t appl = f.Register(8, 1, 2, 256);
    EXPECT_EQ(f.Put(appl, ConnectReq(appl, 1, kNumber)), 0);
    Received conf = Expect(appl, kConnect, kConf);
    EXPECT_EQ(Word(conf.message, 10), c.confInfo);
    if (c.confInfo != 0) {
      EXPECT_EQ(Word(conf.message, 8), 0) << "no PLCI for a call never made";
    }
    if (c.disconnectReason != 0) {
      Received gone = Expect(appl, kDisconnect, kInd);
      // The indication must name the PLCI from the confirmation, although the call never became
      // active.
      EXPECT_EQ(Word(gone.message, 8), Word(conf.message, 8));
      EXPECT_EQ(Word(gone.message, 10), c.disconnectReason);
    }
    EXPECT_TRUE(f.Quiet(appl, 200));
    // Waits for nothing: a connection would already be there after the quiet time above.
    EXPECT_FALSE(peer.Accept(0)) << "the far end was not called";
    // Each case registers anew, so its application must be gone before the next one starts.
    f.Release(appl);
  }
}

TEST_F(CapiModuleTest, DirectoryNumbersAreMatchedByTheirDigitsAndHostNamesLookedUp) {
  f.WriteSettings("pace = 0\n");
  Peer peer;
  // Only the digits count, so "+1-555-1234" matches the dialled 15551234. The "*" line takes
  // numbers without an entry of their own, here 777, and leads to a name under .invalid, which is
  // reserved and never resolves.
  f.WriteDirectory("# number  host\n"
                   "+1-555-1234     localhost:" + std::to_string(peer.port()) + "\n"
                   "*               no-such-host.invalid:1\n");
  uint16_t appl = f.Register(8, 1, 2, 256);
  EXPECT_EQ(f.Put(appl, ConnectReq(appl, 1, "15551234")), 0);
  EXPECT_EQ(Word(Expect(appl, kConnect, kConf).message, 10), 0);
  EXPECT_TRUE(peer.Accept());
  Expect(appl, kConnectActive, kInd);

  EXPECT_EQ(f.Put(appl, ConnectReq(appl, 2, "777")), 0);
  uint16_t plci = Word(Expect(appl, kConnect, kConf).message, 8);
  // Looking up a name may take long before it fails, hence the limit of 30 s.
  Received gone = f.Next(appl, 30000);
  EXPECT_EQ(gone.command(), kDisconnect);
  EXPECT_EQ(Word(gone.message, 8), plci);
  EXPECT_EQ(Word(gone.message, 10), 0x349B) << "an unknown host";
}

TEST_F(CapiModuleTest, B3ConnectionIsRefusedOrDroppedWithTheGivenValues) {
  f.WriteSettings("pace = 0\nrefuse-b3 = 0x3302\n");
  uint16_t appl = f.Register(16, 1, 4, 2048);
  Peer peer;
  f.WriteDirectory(std::string(kNumber) + " 127.0.0.1:" + std::to_string(peer.port()) + "\n");
  // Done step by step, because SetUpCall expects CONNECT_B3 to succeed.
  f.Put(appl, ConnectReq(appl, 1, kNumber));
  uint16_t plci = Word(Expect(appl, kConnect, kConf).message, 8);
  ASSERT_TRUE(peer.Accept());
  Expect(appl, kConnectActive, kInd);
  f.Put(appl, ConnectB3Req(appl, 2, plci));
  EXPECT_EQ(Word(Expect(appl, kConnectB3, kConf).message, 12), 0x3302);
  // The refusal concerns the B3 connection only. The call below it is still up and has to be
  // cleared by a request of its own.
  f.Put(appl, DisconnectReq(appl, 3, plci));
  Expect(appl, kDisconnect, kConf);
  Expect(appl, kDisconnect, kInd);

  // Dropped by the far end once 300 bytes have crossed.
  f.WriteSettings("pace = 0\ndrop = 0x349F 300\n");
  // The same application makes a second call, which must follow the settings just written.
  Call call = SetUpCall(appl, peer, 2048);
  // Exactly the 300 bytes after which the drop is due. With a count the call first comes up,
  // unlike a drop setting that has only the reason.
  ASSERT_TRUE(peer.Send(RandomBytes(300, 6)));
  ReceiveData(appl, call, 300, 2048);
  EXPECT_EQ(Word(Expect(appl, kDisconnectB3, kInd).message, 8), call.ncci);
  Received gone = Expect(appl, kDisconnect, kInd);
  EXPECT_EQ(Word(gone.message, 10), 0x349F);
  EXPECT_TRUE(peer.SeesHangUp());
}

TEST_F(CapiModuleTest, IncomingCallIsOfferedAndRejectedWhileAnOutgoingCallGoesOn) {
  // Port 0 lets the system pick a free one. The test reads the number from the trace further down.
  f.WriteSettings("pace = 0\nlisten = 127.0.0.1:0\n");
  uint16_t appl = f.Register(16, 1, 4, 2048);
  uint16_t deaf = f.Register(16, 1, 4, 2048);  // never listens: is not offered the call
  Peer peer;
  Call call = SetUpCall(appl, peer, 2048);
  EXPECT_EQ(f.Put(appl, ListenReq(appl, 5)), 0);
  EXPECT_EQ(Word(Expect(appl, kListen, kConf).message, 9), 0);

  std::smatch port;
  // Kept in a variable because the match refers to the characters of this string and is still used
  // after the search.
  std::string trace = f.TraceText();
  // Fatal, since there would be no port to convert or to connect to.
  ASSERT_TRUE(std::regex_search(trace, port, std::regex("listening for incoming calls on 127.0.0.1 port (\\d+)")));
  int caller = ConnectTo(static_cast<uint16_t>(std::stoi(port[1])));
  ASSERT_GE(caller, 0);
  Received offer = Expect(appl, kConnect, kInd);
  uint16_t incoming = Word(offer.message, 8);
  EXPECT_NE(incoming, call.plci);
  // The value 0xD2 turns the offered call down. The response needs the PLCI of the offer, not that
  // of the outgoing call.
  EXPECT_EQ(f.Put(appl, ConnectResp(appl, offer.number(), incoming, 0xD2)), 0);
  char byte;
  // Blocks until the module closes the connection; 0 means a proper end of the stream, an error
  // would give -1.
  EXPECT_EQ(read(caller, &byte, 1), 0) << "the caller is hung up";
  close(caller);
  EXPECT_TRUE(f.Quiet(deaf, 100));

  Bytes data = RandomBytes(700, 7);
  ASSERT_TRUE(peer.Send(data));
  EXPECT_EQ(ReceiveData(appl, call, data.size(), 2048), data) << "the outgoing call carries on";
  EXPECT_TRUE(f.Quiet(appl, 200)) << "no disconnect follows the rejection";
}

TEST_F(CapiModuleTest, ReleaseWhileConnectedEndsTheCallAndTheSignals) {
  f.WriteSettings("pace = 0\n");
  uint16_t appl = f.Register(16, 1, 4, 2048);
  Peer peer;
  Call call = SetUpCall(appl, peer, 2048);
  // Keeps data arriving throughout the release, so that it meets a busy connection. The thread
  // stops when told to or when sending fails after the hang-up.
  std::atomic<bool> sending{true};
  std::thread sender([&] {
    while (sending && peer.Send(RandomBytes(512, 8))) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  // Makes sure that data is flowing before the application is released.
  Expect(appl, kDataB3, kInd);
  auto start = Clock::now();
  EXPECT_EQ(f.Release(appl), 0);
  EXPECT_LT(MsSince(start), 2000);
  // Counted right after the release returns; the same count 200 ms later shows that the handler
  // was not called again.
  int calls = f.SignalCalls();
  EXPECT_TRUE(peer.SeesHangUp());
  sending = false;
  // The thread uses local variables of this test and must have ended before they go.
  sender.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(f.SignalCalls(), calls) << "no signal after the release";
  (void)call;
}

// 0 until the handler has run, then 1 if the release succeeded and 2 if it was refused. It is
// atomic because the test polls it while the handler may run on another thread.
std::atomic<int> releasedFromHandler{0};
// The handler is a plain function that gets only the application id, so the module has to reach it
// through a global.
capi::Module* handlerModule = nullptr;

// Fetches the waiting message, then releases the very application whose signal is being handled. A
// release that waited for the running handler to return would never finish.
void ReleaseOnSignal(uint16_t applId) {
  void* message = nullptr;
  handlerModule->apiGetMessage(applId, &message);
  releasedFromHandler = handlerModule->apiRelease(applId) == 0 ? 1 : 2;
}

TEST_F(CapiModuleTest, ReleaseFromItsOwnSignalHandlerDoesNotHang) {
  handlerModule = &f.module();
  void* buffer = capi::AllocMemory(capi::RegistrationBufferSize(4, 1, 1, 64));
  // Registered directly with the module, so that ReleaseOnSignal can be set as the handler.
  uint16_t appl = f.module().apiRegister(buffer, 4, 1, 1, 64);
  f.module().apiSetSignal(appl, ReleaseOnSignal);
  EXPECT_EQ(f.Put(appl, ListenReq(appl, 1)), 0);
  // If the release hangs, the flag stays 0 and the check after the loop fails once the 5 s are
  // over.
  auto end = Clock::now() + std::chrono::seconds(5);
  while (releasedFromHandler == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(releasedFromHandler, 1);
  // The flag is set inside the handler, so a short wait lets it return before the buffer is freed.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the handler has returned
  capi::FreeMemory(buffer);
  // Shows that the release from inside the handler left the module able to register and to answer.
  uint16_t again = f.Register(4, 1, 1, 64);
  EXPECT_NE(again, 0) << "the module works on";
  EXPECT_EQ(f.Put(again, ListenReq(again, 1)), 0);
  Expect(again, kListen, kConf);
}

}  // namespace
}  // namespace capitest
