// The messages of an ISDN call, byte for byte, and what each message of the
// module does to the call, against a module the test controls.  The
// expected bytes are written out from the message tables.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "capi/capi_format.h"
#include "fake_module.h"
#include "ports/byte_pipe.h"
#include "ports/capi.h"
#include "support/fake_clock.h"

namespace isdntest {
namespace {

using Clock = std::chrono::steady_clock;

// Each is the other with its bytes swapped: the PLCI appears in a message as 02 01 and the NCCI as
// 01 02, which tells them apart in the expected bytes below.
constexpr uint16_t kPlci = 0x0102, kNcci = 0x0201;

long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Appends zeros up to the length. A longer input would be cut, so length must not be less than
// what is written out.
Bytes WithZeros(Bytes bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

class CapiMessagesTest : public ::testing::Test {
 protected:
  // Opens the registration and stores its number in one step. It has to be 1 because the expected
  // messages contain 01 00 as the application's number.
  void SetUp() override { ASSERT_EQ(appl = CapiOpen(16, 1, 7, 512), 1); }
  // Some tests point the global clock at a local FakeClock; this also puts the real one back when
  // a failed ASSERT ends such a test early.
  void TearDown() override { gCapi.clock = &orba::SystemClock(); }

  // The next message handed to the module must be `expected`.
  void ExpectTaken(const Bytes& expected) {
    // Takes the very next message, so an unexpected one in between fails as well. Comparing the
    // hex text makes a failure show both messages in full.
    Bytes taken = module.NextTaken();
    EXPECT_EQ(Hex(taken), Hex(expected));
  }

  // Runs a request that waits on another thread while the test plays the module.
  template <typename F>
  std::future<uint16_t> Start(F request) {
    // The policy forces a thread of its own. A deferred start would run the request only at get(),
    // and the test would wait before that for a message that is not sent yet.
    return std::async(std::launch::async, request);
  }

  // A call up to its B3 connection (block length 512), its requests
  // answered as the module answers them.
  void UpToB3() {
    auto connect = Start([] { return CapiConnect(1, 0x0044, 7, 0, "5551234", 10); });
    Bytes req = module.NextTakenOf(0x02, 0x00);
    // The confirmation copies the number out of the request, because numbers run on within a test
    // and some tests come through here more than once.
    module.Deliver(appl, ConnectConf(appl, Word(req, 6), kPlci, 0));
    module.Deliver(appl, IdInd(appl, 0x03, 0x40, kPlci));
    ASSERT_EQ(connect.get(), 0);
    // Both selections return without a confirmation, so none is delivered for them.
    CapiSelectB2(1, 512, 3, 1, 8, 7);
    CapiSelectB3(4);
    auto b3 = Start([] { return CapiConnectB3(10); });
    req = module.NextTakenOf(0x82, 0x00);
    module.Deliver(appl, ConnectB3Conf(appl, Word(req, 6), kPlci, kNcci, 0));
    module.Deliver(appl, IdInd(appl, 0x83, 0x41, kNcci));
    ASSERT_EQ(b3.get(), 0);
    ASSERT_TRUE(module.Settle());
    // Takes the messages up to CONNECT_B3_ACTIVE_RESP, so that what a test reads next comes from
    // its own steps.
    module.NextTakenOf(0x83, 0x03);  // the last answer so far
  }

  // The registration's data buffer, where the module places the blocks that DATA_B3_IND points to.
  uint8_t* Area() { return static_cast<uint8_t*>(module.bufferOf(appl)); }

  FakeModule module;
  uint16_t appl = 0;
};

TEST_F(CapiMessagesTest, TheRequestsOfACallAreBuiltByteForByte) {
  ASSERT_EQ(CapiListen(), 0);
  // The first eight bytes are the same in each message: length, application number, command,
  // subcommand and message number, with words low byte first. The length counts these eight too: 8
  // + 1 + 4 + 2 + 2 = 17, or 0x11.
  ExpectTaken({0x11, 0x00, 0x01, 0x00, 0x05, 0x00, 0x01, 0x00,  // LISTEN_REQ #1
               0x00,                                            // controller
               0x3F, 0x00, 0x00, 0x00,                          // info mask
               0xFF, 0x03,                                      // EAZ mask
               0x00, 0x00});                                    // service mask

  // Ten digits (the number "030/1234567" without its slash): L = 11, length 29.
  auto connect = Start([] { return CapiConnect(1, 0x0044, 7, 0, "0301234567", 10); });
  // L counts the type byte and the digits, 1 + 10 = 11. In front of it stand 18 bytes, so the
  // message has 18 + 11 = 29, or 0x1D.
  ExpectTaken({0x1D, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00,  // CONNECT_REQ #2
               0x00,                                            // controller
               0x01,                                            // B channel
               0x44, 0x00, 0x00, 0x00,                          // info mask
               0x07, 0x00,                                      // service, additional service
               0x30,                                            // source EAZ "0"
               0x0B, 0x81,                                      // L, type of number
               '0', '3', '0', '1', '2', '3', '4', '5', '6', '7'});
  module.Deliver(appl, ConnectConf(appl, 2, kPlci, 0));
  module.Deliver(appl, IdInd(appl, 0x03, 0x10, kPlci));
  EXPECT_EQ(connect.get(), 0);
  // A response repeats the number of its indication, here 0x10, and uses up none of ours: the next
  // request is therefore #3.
  ExpectTaken({0x0A, 0x00, 0x01, 0x00, 0x03, 0x03, 0x10, 0x00, 0x02, 0x01});  // CONNECT_ACTIVE_RESP #0x10

  ASSERT_EQ(CapiSelectB2(1, 512, 3, 1, 8, 7), 0);
  // The parameter length 7 covers what follows it: 2 bytes of data length, 4 single bytes and the
  // XID length.
  ExpectTaken({0x13, 0x00, 0x01, 0x00, 0x40, 0x00, 0x03, 0x00,  // SELECT_B2_PROTOCOL_REQ #3
               0x02, 0x01,                                      // PLCI
               0x01, 0x07,                                      // B2 protocol, DLPD length
               0x00, 0x02,                                      // data length 512
               0x03, 0x01, 0x08, 0x07,                          // address A, B, modulo, window
               0x00});                                          // XID length
  ASSERT_EQ(CapiSelectB3(4), 0);
  // 0x19 is 25: the twelve bytes written out and thirteen zeros.
  ExpectTaken(WithZeros({0x19, 0x00, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00,  // SELECT_B3_PROTOCOL_REQ #4
                         0x02, 0x01, 0x04, 0x00},
                        25));

  auto b3 = Start([] { return CapiConnectB3(10); });
  ExpectTaken({0x0E, 0x00, 0x01, 0x00, 0x82, 0x00, 0x05, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00});
  module.Deliver(appl, ConnectB3Conf(appl, 5, kPlci, kNcci, 0));
  module.Deliver(appl, IdInd(appl, 0x83, 0x11, kNcci));
  EXPECT_EQ(b3.get(), 0);
  ExpectTaken({0x0A, 0x00, 0x01, 0x00, 0x83, 0x03, 0x11, 0x00, 0x01, 0x02});  // CONNECT_B3_ACTIVE_RESP

  const Bytes hello{'h', 'e', 'l', 'l', 'o'};
  gCapi.OutboundPipe()->Write(hello.data(), hello.size(), &gCapi.txPending);
  Bytes data = module.NextTaken();
  ASSERT_EQ(data.size(), 19u);
  // Bytes 12 to 15 hold the block's address, which changes from run to run. The message is
  // therefore compared in front of them and behind them, and the address is followed to check the
  // data.
  EXPECT_EQ(Hex(Bytes(data.begin(), data.begin() + 12)),
            Hex({0x13, 0x00, 0x01, 0x00, 0x86, 0x00, 0x06, 0x00, 0x01, 0x02, 0x05, 0x00}));  // DATA_B3_REQ #6
  EXPECT_EQ(Hex(Bytes(data.begin() + 16, data.end())), Hex({0x00, 0x00, 0x00}));           // block 0, flags
  // The block can still be read here because its request has not been confirmed, so it remains
  // outstanding.
  auto* block = static_cast<const uint8_t*>(capi::FromFarAddress(Long(data, 12)));
  EXPECT_EQ(Bytes(block, block + 5), hello);

  // The clearing goes from the inside out: DISCONNECT_REQ follows only when the module has
  // reported the end of the B3 connection. Reading in order also demands that the indication is
  // answered before that request.
  auto cleared = Start([] { return CapiDisconnect(); });
  ExpectTaken({0x0B, 0x00, 0x01, 0x00, 0x84, 0x00, 0x07, 0x00, 0x01, 0x02, 0x00});  // DISCONNECT_B3_REQ #7
  EXPECT_EQ(gCapi.disconnecting, 1u);
  module.Deliver(appl, ReasonInd(appl, 0x84, 0x12, kNcci, 0));
  ExpectTaken({0x0A, 0x00, 0x01, 0x00, 0x84, 0x03, 0x12, 0x00, 0x01, 0x02});  // DISCONNECT_B3_RESP
  ExpectTaken({0x0B, 0x00, 0x01, 0x00, 0x04, 0x00, 0x08, 0x00, 0x02, 0x01, 0x00});  // DISCONNECT_REQ #8
  module.Deliver(appl, ReasonInd(appl, 0x04, 0x13, kPlci, 0));
  ExpectTaken({0x0A, 0x00, 0x01, 0x00, 0x04, 0x03, 0x13, 0x00, 0x02, 0x01});  // DISCONNECT_RESP
  EXPECT_EQ(cleared.get(), 0);
}

TEST_F(CapiMessagesTest, EveryIndicationIsAnsweredWithItsOwnNumber) {
  // The call state is set by hand, without a connection, because the answers are what matters
  // here.
  gCapi.plci = kPlci;
  gCapi.ncci = kNcci;
  gCapi.blockLen = 512;
  memcpy(Area(), "abc", 3);
  // An answer has the indication's command and number, with subcommand 0x03 in place of 0x02.
  // Confirmations, unknown commands and messages too short to hold an ID get none. The foreign
  // call and the foreign B3 connection get the reject value 0xD2, and a data block gets its own
  // block number 7.
  struct Case {
    const char* what;
    Bytes indication;
    Bytes answer;  // empty: none
  } cases[] = {
      {"an incoming call", IdInd(1, 0x02, 0x21, 0x0301), {0x0B, 0, 1, 0, 0x02, 0x03, 0x21, 0, 0x01, 0x03, 0xD2}},
      {"CONNECT_ACTIVE_IND", IdInd(1, 0x03, 0x22, kPlci), {0x0A, 0, 1, 0, 0x03, 0x03, 0x22, 0, 0x02, 0x01}},
      {"an incoming B3 connection", IdInd(1, 0x82, 0x23, 0x0401),
       {0x0C, 0, 1, 0, 0x82, 0x03, 0x23, 0, 0x01, 0x04, 0xD2, 0x00}},
      {"CONNECT_B3_ACTIVE_IND", IdInd(1, 0x83, 0x24, kNcci), {0x0A, 0, 1, 0, 0x83, 0x03, 0x24, 0, 0x01, 0x02}},
      {"DATA_B3_IND", DataB3Ind(1, 0x25, kNcci, 3, capi::ToFarAddress(Area()), 7),
       {0x0B, 0, 1, 0, 0x86, 0x03, 0x25, 0, 0x01, 0x02, 0x07}},
      {"DISCONNECT_B3_IND", ReasonInd(1, 0x84, 0x26, kNcci, 0), {0x0A, 0, 1, 0, 0x84, 0x03, 0x26, 0, 0x01, 0x02}},
      {"DISCONNECT_IND", ReasonInd(1, 0x04, 0x27, kPlci, 0), {0x0A, 0, 1, 0, 0x04, 0x03, 0x27, 0, 0x02, 0x01}},
      {"INFO_IND", IdInd(1, 0x07, 0x28, kPlci), {0x0A, 0, 1, 0, 0x07, 0x03, 0x28, 0, 0x02, 0x01}},
      {"DATA_IND", IdInd(1, 0x08, 0x29, kPlci), {0x0A, 0, 1, 0, 0x08, 0x03, 0x29, 0, 0x02, 0x01}},
      {"RESET_B3_IND", IdInd(1, 0x01, 0x2A, kNcci), {0x0A, 0, 1, 0, 0x01, 0x03, 0x2A, 0, 0x01, 0x02}},
      {"LISTEN_CONF", Conf(1, 0x05, 0x2B, 0, 0), {}},
      {"SELECT_B2_PROTOCOL_CONF", Conf(1, 0x40, 0x2C, kPlci, 0), {}},
      {"DATA_B3_CONF", DataB3Conf(1, 0x2D, kNcci, 0, 0), {}},
      {"DISCONNECT_CONF", Conf(1, 0x04, 0x2E, kPlci, 0), {}},
      {"an unknown indication", IdInd(1, 0x55, 0x2F, kPlci), {}},
      {"an indication too short for its PLCI", Bytes{9, 0, 1, 0, 0x02, 0x02, 0x30, 0, 0x01}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module.Deliver(appl, c.indication);
    // Silence can only be shown by waiting, so each case without an answer takes the 150 ms.
    if (c.answer.empty())
      EXPECT_TRUE(module.NothingTaken(150));
    else
      ExpectTaken(c.answer);
  }
}

// How a connect request's wait ends: with the module's nonzero info or
// reason at once, but not with a reason of 0; otherwise by its time-out.
TEST_F(CapiMessagesTest, AConnectWaitEndsOnANonzeroInfoOrReasonOrItsTime) {
  auto connect = Start([] { return CapiConnect(1, 0x44, 7, 0, "5551234", 30); });
  auto start = Clock::now();
  Bytes req = module.NextTakenOf(0x02, 0x00);
  // The confirmation brings info 0x2001 and no PLCI. That value ends the 30 s wait and later comes
  // back from CapiDisconnect, which has nothing to clear and sends nothing.
  module.Deliver(appl, ConnectConf(appl, Word(req, 6), 0, 0x2001));
  EXPECT_EQ(connect.get(), 0x2001);
  EXPECT_LT(MsSince(start), 2000) << "at once, not after the time-out";
  EXPECT_EQ(gCapi.plci, 0);
  EXPECT_EQ(CapiDisconnect(), 0x2001) << "no PLCI: nothing to clear, lastInfo";
  EXPECT_TRUE(module.NothingTaken(200));

  connect = Start([] { return CapiConnect(1, 0x44, 7, 0, "5551234", 30); });
  req = module.NextTakenOf(0x02, 0x00);
  // Read once the new request has been taken, so the old 0x2001 must be gone before the request
  // goes out; left in place, it would end the new wait at once.
  EXPECT_EQ(gCapi.lastInfo, 0) << "reset by the connect request";
  module.Deliver(appl, ConnectConf(appl, Word(req, 6), kPlci, 0));
  // The call was confirmed without error, yet the reason that follows ends the wait in the same
  // way as an info does.
  module.Deliver(appl, ReasonInd(appl, 0x04, 0x50, kPlci, 0x3491));
  EXPECT_EQ(connect.get(), 0x3491);

  orba::test::FakeClock clock(orba::test::FakeClock::Sleeps::kAdvanceSlowly);
  // Put in place before the request starts, so its whole wait runs on this clock. 60 s in steps of
  // 100 ms are the 600 sleeps counted below.
  gCapi.clock = &clock;
  connect = Start([] { return CapiConnect(1, 0x44, 7, 0, "5551234", 60); });
  req = module.NextTakenOf(0x02, 0x00);
  module.Deliver(appl, ConnectConf(appl, Word(req, 6), kPlci, 0));
  module.Deliver(appl, ReasonInd(appl, 0x04, 0x51, kPlci, 0));
  ASSERT_TRUE(module.Settle());
  EXPECT_EQ(connect.get(), 1) << "a reason of 0 does not end the wait";
  // The disconnection is recorded even though its reason of 0 leaves the wait running.
  EXPECT_EQ(gCapi.dDisconnected, 1u);
  EXPECT_EQ(clock.SleepCount(), 600);
}

TEST_F(CapiMessagesTest, DisconnectClearsWhatIsUpAndWaitsTenSecondsForEach) {
  // The module answers both clearings.
  UpToB3();
  auto cleared = Start([] { return CapiDisconnect(); });
  // Bytes 8 and 9 name what is cleared: the NCCI for the B3 connection first, then the PLCI for
  // the call.
  EXPECT_EQ(Word(module.NextTakenOf(0x84, 0x00), 8), kNcci);
  module.Deliver(appl, ReasonInd(appl, 0x84, 0x60, kNcci, 0));
  EXPECT_EQ(Word(module.NextTakenOf(0x04, 0x00), 8), kPlci);
  module.Deliver(appl, ReasonInd(appl, 0x04, 0x61, kPlci, 0));
  EXPECT_EQ(cleared.get(), 0);

  // The module does not answer: each clearing is waited for 10 s.
  UpToB3();
  orba::test::FakeClock clock(orba::test::FakeClock::Sleeps::kAdvanceSlowly);
  gCapi.clock = &clock;
  EXPECT_EQ(CapiDisconnect(), 1);
  // Two waits of 10 s with 100 ms per sleep make 200. A B3 connection that does not answer must
  // therefore not keep the call itself from being cleared.
  EXPECT_EQ(clock.SleepCount(), 200);
  EXPECT_FALSE(module.NextTakenOf(0x84, 0x00).empty());
  EXPECT_FALSE(module.NextTakenOf(0x04, 0x00).empty());
  // The next UpToB3 needs the real clock, because its waits have to last until the test has played
  // the module's part.
  gCapi.clock = &orba::SystemClock();

  // The far end sent its last bytes and cleared the B3 connection: what it
  // sent can still be read, nothing more can be sent, and only the call is
  // cleared.
  UpToB3();
  memcpy(Area(), "bye", 3);
  module.Deliver(appl, DataB3Ind(appl, 0x62, kNcci, 3, capi::ToFarAddress(Area()), 0));
  module.Deliver(appl, ReasonInd(appl, 0x84, 0x63, kNcci, 0));
  ASSERT_TRUE(module.Settle());
  EXPECT_EQ(gCapi.b3Disconnected, 1u);
  EXPECT_EQ(gCapi.OutboundPipe(), nullptr);
  ASSERT_NE(gCapi.InboundPipe(), nullptr);
  uint8_t last[8];
  EXPECT_EQ(gCapi.InboundPipe()->Read(last, sizeof last), 3u);
  EXPECT_EQ(memcmp(last, "bye", 3), 0);
  // Drained holds once the far end has closed the pipe and its last bytes have been read, which is
  // how a reader learns that nothing more will come.
  EXPECT_TRUE(gCapi.InboundPipe()->drained());
  // Skips the answer to the data block and takes the one to the B3 clearing, so the next message
  // can come only from CapiDisconnect.
  module.NextTakenOf(0x84, 0x03);
  cleared = Start([] { return CapiDisconnect(); });
  Bytes next = module.NextTaken();
  EXPECT_EQ(next[4], 0x04) << "DISCONNECT_REQ, no DISCONNECT_B3_REQ:" << Hex(next);
  module.Deliver(appl, ReasonInd(appl, 0x04, 0x64, kPlci, 0x3490));
  // The reason 0x3490 does not become the result: a clearing that we asked for and that took place
  // counts as success.
  EXPECT_EQ(cleared.get(), 0);
}

TEST_F(CapiMessagesTest, IncomingCallsAndB3ConnectionsAreRejectedWithoutDisturbingTheCall) {
  UpToB3();
  // 0x0999 and the 0x0888 below belong to neither the current call nor its B3 connection, so each
  // answer must name the foreign ID and not ours.
  module.Deliver(appl, IdInd(appl, 0x02, 0x70, 0x0999));
  Bytes call = module.NextTaken();
  EXPECT_EQ(Word(call, 8), 0x0999);
  EXPECT_EQ(call[10], 0xD2);
  module.Deliver(appl, IdInd(appl, 0x82, 0x71, 0x0888));
  Bytes b3 = module.NextTaken();
  EXPECT_EQ(Word(b3, 8), 0x0888);
  EXPECT_EQ(b3[10], 0xD2);
  EXPECT_EQ(gCapi.plci, kPlci);
  EXPECT_EQ(gCapi.ncci, kNcci);
  EXPECT_EQ(gCapi.dConnected, 1u);
  EXPECT_EQ(gCapi.b3Connected, 1u);
  // The three values are unsigned, so the sum is 0 only if each of them is.
  EXPECT_EQ(gCapi.b3Disconnected + gCapi.dDisconnected + gCapi.lastInfo, 0u);

  memcpy(Area(), "still here", 10);
  module.Deliver(appl, DataB3Ind(appl, 0x72, kNcci, 10, capi::ToFarAddress(Area()), 0));
  ASSERT_TRUE(module.Settle());
  uint8_t read[16];
  EXPECT_EQ(gCapi.InboundPipe()->Read(read, sizeof read), 10u);
}

TEST_F(CapiMessagesTest, ReceivedDataOfItsBlockReachesThePipeAndOtherDataDoesNot) {
  UpToB3();
  uint8_t* area = Area();
  // 300 bytes run past 255 and start over at 0, so the data holds each byte value at least once,
  // zeros included.
  for (int i = 0; i < 300; ++i) area[i] = static_cast<uint8_t>(i);
  module.Deliver(appl, DataB3Ind(appl, 0x80, kNcci, 300, capi::ToFarAddress(area), 5));
  EXPECT_EQ(module.NextTaken()[10], 5) << "answered with its block number";
  // Read on the pipe leaves rxCount as it is, so 300 remains the expected value for the rejected
  // blocks below.
  EXPECT_EQ(gCapi.rxCount, 300);
  uint8_t read[512];
  ASSERT_EQ(gCapi.InboundPipe()->Read(read, sizeof read), 300u);
  EXPECT_EQ(memcmp(read, area, 300), 0);

  // One connection times 7 blocks of 512 bytes, the figures given to CapiOpen in SetUp: 3584
  // bytes.
  const size_t areaSize = 1 * 7 * 512;
  struct Case {
    const char* what;
    uint16_t length;
    uint32_t data;
  } cases[] = {
      {"beyond the end of the block area", 300, capi::ToFarAddress(area + areaSize - 10)},
      {"longer than Max. B2-Blocklen", 600, capi::ToFarAddress(area)},
      {"in front of the buffer", 10, capi::ToFarAddress(area) - 16},
      {"no address", 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module.Deliver(appl, DataB3Ind(appl, 0x81, kNcci, c.length, c.data, 6));
    // The answer gives the block back to the module, so it is due even for data that is thrown
    // away.
    EXPECT_EQ(module.NextTaken()[10], 6) << "still answered";
    EXPECT_EQ(gCapi.rxCount, 300);
    EXPECT_EQ(gCapi.InboundPipe()->Read(read, sizeof read), 0u);
  }
}

}  // namespace
}  // namespace isdntest
