// The CAPI interface against a module the test controls: registrations and
// their queues, the sender thread's hand-over, the retiring of confirmed
// requests, the outstanding-block limit and the waits.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "capi/capi_format.h"
#include "fake_module.h"
#include "platform/log.h"
#include "platform/worker.h"
#include "ports/byte_pipe.h"
#include "ports/capi.h"
#include "support/fake_clock.h"

namespace isdntest {
namespace {

using Clock = std::chrono::steady_clock;

// Measures real time, unlike FakeClock, for the tests that depend on actual threads.
long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class CapiInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orba::SetLogSink([this](const char* line) {
      // Lines can be logged by the threads of the interface while the test runs, hence the lock.
      // The sink refers to this fixture, so TearDown removes it before the members are destroyed.
      std::lock_guard lock(logMutex);
      log += line;
      log += "\n";
    });
  }
  void TearDown() override { orba::SetLogSink(nullptr); }

  // The B3 connection of a call on registration `appl`, as the module's
  // messages bring it up.
  void BringUpB3(uint16_t appl, uint16_t blockLen) {
    // The confirmations are delivered without any connect request having been made. CapiSelectB2
    // has to come before the B3 connection because the block length sets the size of the pipes, 3
    // x blockLen. Its own confirmation is not delivered, so that request stays in the Written
    // queue.
    module.Deliver(appl, ConnectConf(appl, 1, 0x0101, 0));
    ASSERT_TRUE(module.Settle());
    CapiSelectB2(1, blockLen, 3, 1, 8, 7);
    module.Deliver(appl, ConnectB3Conf(appl, 2, 0x0101, 0x0201, 0));
    module.Deliver(appl, IdInd(appl, 0x83, 3, 0x0201));
    ASSERT_TRUE(module.Settle());
    ASSERT_EQ(gCapi.b3Connected, 1u);
  }

  // Outgoing bytes, as the port layer hands them to the sender.
  void Send(const Bytes& data) {
    // Writes once and does not look at how much was taken, so the caller must keep within the
    // pipe's free room.
    gCapi.OutboundPipe()->Write(data.data(), data.size(), &gCapi.txPending);
  }

  FakeModule module;
  std::mutex logMutex;
  std::string log;
};

TEST_F(CapiInterfaceTest, EachRegistrationHasItsOwnQueuesAndTheCallStateIsShared) {
  uint16_t first = CapiOpen(20, 1, 7, 2048);
  uint16_t second = CapiOpen(10, 1, 3, 512);
  ASSERT_EQ(first, 1);
  ASSERT_EQ(second, 2);
  // DATA_B3 messages carry the address of a block in four bytes, which is why the buffer must be
  // reachable that way.
  EXPECT_NE(capi::ToFarAddress(module.bufferOf(first)), 0u) << "the buffer lies below 4 GiB";
  EXPECT_EQ(CapiOutQueueName(first), "\\queues\\orba\\1\\Out");
  EXPECT_EQ(CapiWrittenQueueName(first), "\\queues\\orba\\1\\Written");
  EXPECT_EQ(CapiOutQueueName(second), "\\queues\\orba\\2\\Out");
  EXPECT_EQ(CapiQueuedMessages(first, false), 0);
  EXPECT_EQ(CapiQueuedMessages(second, true), 0);
  EXPECT_EQ(gCapi.applId, second) << "the call uses the registration made last";
  EXPECT_EQ(gCapi.maxBlocks, 3);

  // An incoming call offered to the first registration is answered through
  // its own queue; the call's state is not touched.
  module.Deliver(first, ConnectConf(first, 9, 0x0777, 0x3301));
  // The confirmation before it carries PLCI 0x0777 and info 0x3301; these would turn up in plci
  // and lastInfo if a registration that does not hold the call could change its state.
  module.Deliver(first, IdInd(first, 0x02, 10, 0x0301));
  Bytes answer = module.NextTaken();
  EXPECT_EQ(Word(answer, 2), first);
  EXPECT_EQ(answer[5], 0x03);
  EXPECT_EQ(gCapi.plci, 0) << "a confirmation of another registration";
  EXPECT_EQ(gCapi.lastInfo, 0);

  // Releasing the newest registration hands the call back to the one before, with that one's block
  // limit of 7 instead of 3. From then on the released number gives -1, which differs from the 0
  // of an empty queue.
  EXPECT_EQ(CapiRelease(second), 0);
  EXPECT_EQ(gCapi.applId, first);
  EXPECT_EQ(gCapi.maxBlocks, 7);
  EXPECT_EQ(CapiQueuedMessages(second, false), -1);
  EXPECT_EQ(CapiRelease(first), 0);
  EXPECT_EQ(gCapi.applId, 0);
  EXPECT_EQ(module.releases(), 2);
  EXPECT_EQ(CapiRelease(first), 0x1002) << "released already";
}

TEST_F(CapiInterfaceTest, OpenFailsWithTheReasonLoggedWhenTheModuleIsMissingOrRefuses) {
  // Loading and registering fail one after the other, and the open that follows succeeds, so
  // neither failure may leave anything behind that blocks a new attempt.
  module.loadFails = true;
  EXPECT_EQ(CapiOpen(20, 1, 7, 2048), 0);
  EXPECT_NE(log.find("Cannot load the CAPI module: capi.so: cannot open shared object file"), std::string::npos)
      << log;
  module.loadFails = false;
  module.refuseRegistration = true;
  EXPECT_EQ(CapiOpen(20, 1, 7, 2048), 0);
  EXPECT_NE(log.find("CAPI registration refused (20 messages, 1 connections, 7 blocks of 2048 bytes)"),
            std::string::npos)
      << log;
  EXPECT_EQ(gCapi.applId, 0);
  EXPECT_EQ(QueueCapiMessage(NewCapiMessage()), ENODEV) << "nothing registered to queue to";
  char text[kCapiTextSize] = "";
  module.refuseRegistration = false;
  ASSERT_EQ(CapiOpen(20, 1, 7, 2048), 1);
  EXPECT_EQ(CapiGetManufacturer(text), 0);
  EXPECT_STREQ(text, "Fake module");
  EXPECT_EQ(CapiGetVersion(text), 0);
}

TEST_F(CapiInterfaceTest, MessageNumbersRunUpToTheLimitAndStartAgainAtZero) {
  // Two steps below the limit: 0x7FFE, 0x7FFF, then 0, so the top bit of a message number stays
  // clear.
  gCapi.messageNumber = 0x7FFD;
  EXPECT_EQ(NextCapiMessageNumber(), 0x7FFE);
  EXPECT_EQ(NextCapiMessageNumber(), 0x7FFF);
  EXPECT_EQ(NextCapiMessageNumber(), 0);
  EXPECT_EQ(NextCapiMessageNumber(), 1);
}

TEST_F(CapiInterfaceTest, QueueFullIsRetriedAndARequestWaitsForItsConfirmation) {
  uint16_t appl = CapiOpen(20, 1, 7, 2048);
  // Two refusals with "queue full", then success. The pauses of 50 ms add up to the 100 ms
  // demanded below, which is a lower bound only because the threads may take longer.
  module.PutResults({0x1005, 0x1005});
  auto start = Clock::now();
  ASSERT_EQ(CapiListen(), 0);
  Bytes listen = module.NextTaken();
  EXPECT_EQ(listen[4], 0x05);
  EXPECT_GE(MsSince(start), 100) << "two retries 50 ms apart";
  EXPECT_EQ(module.Taken().size(), 1u) << "taken once";
  EXPECT_EQ(CapiQueuedMessages(appl, true), 1) << "waits for LISTEN_CONF";
  // The confirmation is matched to its request by the message number, bytes 6 and 7 of the request
  // taken.
  module.Deliver(appl, Conf(appl, 0x05, Word(listen, 6), 0, 0));
  ASSERT_TRUE(module.Settle());
  EXPECT_EQ(CapiQueuedMessages(appl, true), 0);

  // Another error counts as handed over: the request waits on.
  module.PutResults({0x1003});
  ASSERT_EQ(CapiListen(), 0);
  EXPECT_TRUE(module.NothingTaken(300));
  EXPECT_EQ(CapiQueuedMessages(appl, true), 1);
  EXPECT_EQ(CapiQueuedMessages(appl, false), 0);

  // A response is freed once handed over.
  module.Deliver(appl, IdInd(appl, 0x07, 5, 0x0101));
  EXPECT_EQ(module.NextTaken()[5], 0x03);
  EXPECT_EQ(CapiQueuedMessages(appl, true), 1);
}

TEST_F(CapiInterfaceTest, AConfirmationBeforeTheHandOverReturnsRetiresItsRequest) {
  uint16_t appl = CapiOpen(20, 1, 7, 2048);
  // Confirms LISTEN_REQ from inside the hand-over. If the sender filed the request as written only
  // after the module returned, the confirmation would find nothing to retire and the request would
  // stay queued.
  module.onPut = [&](const Bytes& m) {
    if (m[4] != 0x05) return;
    module.Deliver(appl, Conf(appl, 0x05, Word(m, 6), 0, 0));
    module.Settle();  // handled while API_PUT_MESSAGE has not returned
  };
  ASSERT_EQ(CapiListen(), 0);
  module.NextTaken();
  ASSERT_TRUE(module.Settle());
  // Leaves the sender time to finish after the hand-over returns, so that a request filed too late
  // would show in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(CapiQueuedMessages(appl, true), 0);
  // The function refers to the local variable appl and must be gone before the test returns.
  module.onPut = nullptr;
}

TEST_F(CapiInterfaceTest, DataStopsAtMaxB2BlocksUntilTheBlocksAreConfirmed) {
  uint16_t appl = CapiOpen(20, 1, 2, 100);
  BringUpB3(appl, 100);
  Bytes data(450);
  // Steps of 7 repeat only after 256 bytes, so the blocks at offsets 0, 100 and 200 differ and a
  // mixed-up order is noticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  Send(Bytes(data.begin(), data.begin() + 300));  // the pipe holds 3 x 100
  Bytes first = module.NextTakenOf(0x86, 0x00);
  Bytes second = module.NextTakenOf(0x86, 0x00);
  ASSERT_EQ(first.size(), 19u);
  EXPECT_EQ(Word(first, 8), 0x0201) << "NCCI";
  EXPECT_EQ(Word(first, 10), 100) << "at most blockLen";
  EXPECT_EQ(first[16], 0) << "block numbers from 0";
  EXPECT_EQ(second[16], 1);
  EXPECT_EQ(memcmp(capi::FromFarAddress(Long(first, 12)), data.data(), 100), 0);
  EXPECT_EQ(memcmp(capi::FromFarAddress(Long(second, 12)), data.data() + 100, 100), 0);
  EXPECT_EQ(gCapi.outstandingBlocks, 2);
  EXPECT_TRUE(module.NothingTaken(300)) << "two blocks unconfirmed: the third waits";
  // Two blocks have left the pipe and 100 bytes remain, so these 150 still fit into its 300.
  Send(Bytes(data.begin() + 300, data.end()));
  module.Deliver(appl, DataB3Conf(appl, Word(first, 6), 0x0201, 0, 0));
  Bytes third = module.NextTakenOf(0x86, 0x00);
  EXPECT_EQ(third[16], 2);
  EXPECT_EQ(memcmp(capi::FromFarAddress(Long(third, 12)), data.data() + 200, 100), 0);
  // The confirmation takes the count from 2 to 1 and the third block brings it back to 2, so the
  // remaining 150 bytes have to wait.
  EXPECT_EQ(gCapi.outstandingBlocks, 2);
  EXPECT_EQ(CapiQueuedMessages(appl, true), 3) << "SELECT_B2 and two blocks wait for their confirmations";
}

TEST_F(CapiInterfaceTest, WaitCapiFlagEndsOnTheFlagOnLastInfoOrAfterItsTime) {
  orba::test::FakeClock clock(orba::test::FakeClock::Sleeps::kAdvanceSlowly);
  gCapi.clock = &clock;
  std::atomic<uint32_t> flag{1};
  EXPECT_EQ(WaitCapiFlag(flag, 5), 0);
  flag = 0;
  gCapi.lastInfo = 0x3491;
  EXPECT_EQ(WaitCapiFlag(flag, 5), 0x3491);
  gCapi.lastInfo = 0;
  // Even a time of 0 costs one sleep before the time-out; 10 s are 100 sleeps of 100 ms.
  EXPECT_EQ(WaitCapiFlag(flag, 0), 1);
  EXPECT_EQ(clock.SleepCount(), 1) << "one sleep of 100 ms";
  EXPECT_EQ(WaitCapiFlag(flag, 10), 1);
  EXPECT_EQ(clock.SleepCount(), 1 + 100);
  // The fake clock is local to this test, so the global pointer must not outlive it.
  gCapi.clock = &orba::SystemClock();

  uint16_t result = 0;
  auto start = Clock::now();
  {
    // Leaving the block requests the stop and joins the thread, so result can be read afterwards
    // without a race. The 30 s are real time here, and only the stop can end the wait within the
    // second allowed below.
    std::jthread waiter = orba::StartWorker([&](std::stop_token) { result = WaitCapiFlag(flag, 30); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  EXPECT_EQ(result, 1) << "a stopped wait ends as a time-out";
  EXPECT_LT(MsSince(start), 1000);
}

TEST_F(CapiInterfaceTest, ReleaseEndsAHandlerWaitingForRoomInTheInboundPipe) {
  uint16_t appl = CapiOpen(20, 1, 7, 100);
  BringUpB3(appl, 100);
  // Five blocks lie one behind the other in the registration's buffer. Three fill the pipe; the
  // handler then waits with the fourth, so rxCount stays at 300.
  auto* area = static_cast<uint8_t*>(module.bufferOf(appl));
  for (uint8_t block = 0; block < 5; ++block)  // 500 bytes for a pipe of 300 that no one reads
    module.Deliver(appl, DataB3Ind(appl, 10 + block, 0x0201, 100, capi::ToFarAddress(area + block * 100), block));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(gCapi.rxCount, 300);
  auto start = Clock::now();
  CapiRelease(appl);
  // Settle succeeds only if the release has woken the handler; otherwise it would still be waiting
  // for a reader.
  EXPECT_TRUE(module.Settle(2000));
  EXPECT_LT(MsSince(start), 2000);
}

}  // namespace
}  // namespace isdntest
