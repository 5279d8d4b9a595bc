// ISDN calls through the real module: the CAPI interface registers with
// capi.so, whose B channel is a TCP connection to a peer on loopback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "module_harness.h"
#include "ports/byte_pipe.h"
#include "ports/capi.h"
#include "support/temp_dir.h"

namespace {

using capitest::Bytes;
using capitest::Peer;
using Clock = std::chrono::steady_clock;

class CapiCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before a test calls CapiOpen, so the module finds this test's folder. The directory file
    // maps the number 5551234 to the port on which the peer listens.
    setenv("ORBA_CAPI_CONFIG", (dir_ + "/capi.conf").c_str(), 1);
    Settings("");
    std::ofstream(dir_ + "/capi.directory") << "5551234 127.0.0.1:" << peer.port() << "\n";
  }
  void TearDown() override {
    while (gCapi.applId != 0) CapiRelease(gCapi.applId);
  }
  // Opening the file truncates it, so each call replaces the earlier settings: the "drop" line
  // below also removes "refuse". The stream is a temporary and is closed, hence written out, at
  // the end of the statement.
  void Settings(const std::string& lines) { std::ofstream(dir_ + "/capi.conf") << "pace = 0\n" << lines; }

  // A call up to its B3 connection, with blocks of 512 bytes.
  void Call() {
    // The steps build on one another: the call, then the B2 and B3 protocols, then the B3
    // connection. CapiConnect returns before peer.Accept runs on this same thread, so it must not
    // depend on the peer having accepted.
    ASSERT_EQ(CapiListen(), 0);
    ASSERT_EQ(CapiConnect(0, 0x3F, 7, 0, "5551234", 10), 0);
    ASSERT_TRUE(peer.Accept());
    ASSERT_EQ(CapiSelectB2(1, 512, 3, 1, 8, 7), 0);
    ASSERT_EQ(CapiSelectB3(4), 0);
    ASSERT_EQ(CapiConnectB3(10), 0);
  }

  // Hands bytes to the sender within the window of 3 x blockLen, as the
  // port layer does.
  void Send(const Bytes& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      // With blocks of 512 the window is 1536 bytes, so 5000 bytes take at least four rounds. The
      // subtraction is unsigned and relies on txPending staying within the window.
      size_t room = 3u * gCapi.blockLen - gCapi.txPending;
      if (room == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      sent += gCapi.OutboundPipe()->Write(data.data() + sent, std::min(room, data.size() - sent), &gCapi.txPending);
    }
  }

  Bytes Receive(size_t count) {
    Bytes data;
    // After ten seconds the bytes received so far are returned, and the caller's comparison shows
    // what is absent.
    auto end = Clock::now() + std::chrono::seconds(10);
    while (data.size() < count && Clock::now() < end) {
      // Fetched anew in each round because there may be no pipe yet; the shared pointer keeps the
      // pipe alive during the read.
      std::shared_ptr<orba::BytePipe> pipe = gCapi.InboundPipe();
      if (pipe == nullptr || !pipe->WaitForData(100)) continue;
      uint8_t chunk[1024];
      size_t n = pipe->Read(chunk, sizeof chunk);
      // Reading from the pipe does not lower rxCount, so the reader takes off what it has read.
      // The test below expects 0 once everything has been fetched.
      gCapi.rxCount -= static_cast<uint16_t>(n);
      data.insert(data.end(), chunk, chunk + n);
    }
    return data;
  }

  // Must stay in front of dir_, which is initialised from it.
  orba::test::TempDir folder_;
  const std::string dir_ = folder_.Path();
  Peer peer;
};

TEST_F(CapiCallTest, ACallCarriesDataBothWaysAndIsClearedByTheHangUp) {
  ASSERT_NE(CapiOpen(16, 1, 7, 512), 0);
  char text[kCapiTextSize];
  EXPECT_EQ(CapiGetManufacturer(text), 0);
  EXPECT_STREQ(text, "Orba ISDN over TCP");
  Call();
  // 5000 bytes make ten blocks of at most 512, more than the seven registered, so sending has to
  // go on past the first confirmations.
  Bytes out = capitest::RandomBytes(5000, 11);
  Send(out);
  EXPECT_EQ(peer.Read(out.size()), out);
  Bytes in = capitest::RandomBytes(3000, 12);
  ASSERT_TRUE(peer.Send(in));
  EXPECT_EQ(Receive(in.size()), in);
  EXPECT_EQ(gCapi.rxCount, 0);
  EXPECT_EQ(CapiDisconnect(), 0);
  EXPECT_TRUE(peer.SeesHangUp());
  EXPECT_EQ(gCapi.b3Disconnected, 1u);
  EXPECT_EQ(gCapi.dDisconnected, 1u);
}

TEST_F(CapiCallTest, RefusedAndDroppedCallsEndWithTheModulesValues) {
  ASSERT_NE(CapiOpen(16, 1, 7, 512), 0);
  Settings("refuse = 0x3301\n");
  auto start = Clock::now();
  EXPECT_EQ(CapiConnect(0, 0x3F, 7, 0, "5551234", 10), 0x3301);
  // The time-out is 10 s; ending in under 5 shows that the refusal itself ended the wait.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count(), 5);
  EXPECT_EQ(CapiDisconnect(), 0x3301) << "nothing to clear";

  Settings("drop = 0x349F 100\n");
  Call();
  ASSERT_TRUE(peer.Send(capitest::RandomBytes(200, 13)));
  // The module reports the loss on its own time, so the test polls for it, for ten seconds at
  // most.
  auto end = Clock::now() + std::chrono::seconds(10);
  while (gCapi.dDisconnected == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(gCapi.b3Disconnected, 1u) << "the carrier is gone";
  EXPECT_EQ(CapiDisconnect(), 0x349F) << "cleared already: the far end's reason";
}

TEST_F(CapiCallTest, TwoIsdnPortsRegisterAndTheCallRunsOnTheLastOne) {
  uint16_t first = CapiOpen(16, 1, 7, 512);
  uint16_t second = CapiOpen(16, 1, 7, 512);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  EXPECT_NE(first, second);
  Call();
  Bytes out = capitest::RandomBytes(1000, 14);
  Send(out);
  EXPECT_EQ(peer.Read(out.size()), out);
  EXPECT_EQ(CapiDisconnect(), 0);
  // The older registration goes first here, the reverse of the order in the interface tests; both
  // releases must succeed.
  EXPECT_EQ(CapiRelease(first), 0);
  EXPECT_EQ(CapiRelease(second), 0);
}

}  // namespace
