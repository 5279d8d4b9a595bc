// FdLine on pipes, socket pairs and a file: the behaviour the command-line
// tools rely on when they run over standard input and output.
#include "ports/fd_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/worker.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::string ReadAll(orba::Line& line, uint32_t want) {
  std::string got;
  while (got.size() < want && line.WaitForInput(2000)) {
    char buf[256];
    uint32_t n = 0;
    EXPECT_EQ(line.Read(buf, sizeof buf, &n), 0);
    got.append(buf, n);
  }
  return got;
}

// Two lines joined by a socket pair, as two ends of a connection.
struct SocketPair : ::testing::Test {
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    a = std::make_unique<orba::FdLine>(sv[0], sv[0], true);
    bFd = sv[1];
    b = std::make_unique<orba::FdLine>(sv[1], sv[1], false);
  }
  void TearDown() override {
    b.reset();
    if (bFd >= 0) close(bFd);
  }
  void CloseB() {
    b.reset();
    close(bFd);
    bFd = -1;
  }
  std::unique_ptr<orba::FdLine> a, b;
  int bFd = -1;
};

TEST_F(SocketPair, BytesBothWaysAndCounted) {
  uint32_t written = 0;
  ASSERT_EQ(a->Write("hello\0world", 11, &written), 0);
  EXPECT_EQ(written, 11u);
  ASSERT_TRUE(b->WaitForInput(1000));
  EXPECT_EQ(b->RxCount(), 11);
  EXPECT_EQ(ReadAll(*b, 11), std::string("hello\0world", 11));
  EXPECT_EQ(b->RxCount(), 0);

  ASSERT_EQ(b->Write("back", 4, &written), 0);
  EXPECT_EQ(ReadAll(*a, 4), "back");

  uint32_t n = 99;
  char buf[8];
  EXPECT_EQ(a->Read(buf, sizeof buf, &n), 0);
  EXPECT_EQ(n, 0u) << "reading an empty line is not an error";
}

TEST_F(SocketPair, CarrierStaysWhileBytesAreLeftAfterHangUp) {
  ASSERT_EQ(b->Write("last", 4, nullptr), 0);
  CloseB();
  EXPECT_TRUE(a->Carrier()) << "the last bytes can still be read";
  EXPECT_EQ(ReadAll(*a, 4), "last");
  EXPECT_FALSE(a->Carrier());
  auto t = Clock::now();
  EXPECT_FALSE(a->WaitForInput(5000));
  EXPECT_LT(MsSince(t), 1000) << "no waiting on a line that has hung up";
  EXPECT_EQ(a->Write("x", 1, nullptr), EPIPE);
}

TEST_F(SocketPair, WaitEndsWhenBytesArrive) {
  auto writer = std::jthread([&] {
    (void)orba::InterruptibleSleep(100);  // the writer runs as long as the test
    b->Write("z", 1, nullptr);
  });
  auto t = Clock::now();
  EXPECT_TRUE(a->WaitForInput(20000));
  EXPECT_LT(MsSince(t), 5000);
}

TEST_F(SocketPair, FlushInputDiscardsWhatWaits) {
  ASSERT_EQ(b->Write("stale", 5, nullptr), 0);
  ASSERT_TRUE(a->WaitForInput(1000));
  EXPECT_EQ(a->FlushInput(), 0);
  EXPECT_EQ(a->RxCount(), 0);
  EXPECT_EQ(a->FlushOutput(), 0);
  ASSERT_EQ(b->Write("new", 3, nullptr), 0);
  EXPECT_EQ(ReadAll(*a, 3), "new");
}

// Blocking calls end soon after the worker is asked to stop.
TEST(FdLineStop, BlockedWriteAndWaitEndOnStop) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  orba::FdLine line(p[0], p[1], true);
  line.SetWriteTimeoutMs(0);  // only the stop can end the write
  std::vector<char> big(1 << 20, 'x');
  int writeRc = -1;
  uint32_t written = 0;
  bool waited = true;
  auto writer = orba::StartWorker([&](std::stop_token) {
    writeRc = line.Write(big.data(), big.size(), &written);
  });
  auto waiter = orba::StartWorker([&](std::stop_token) {
    // Nothing is read from the pipe, but it is full: wait on an empty pipe.
    int q[2];
    ASSERT_EQ(pipe(q), 0);
    orba::FdLine quiet(q[0], q[1], true);
    waited = quiet.WaitForInput(60000);
  });
  (void)orba::InterruptibleSleep(300);  // the test thread is no worker
  auto t = Clock::now();
  writer.request_stop();
  waiter.request_stop();
  writer.join();
  waiter.join();
  EXPECT_LT(MsSince(t), 150);
  EXPECT_EQ(writeRc, EINTR);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, big.size());
  EXPECT_FALSE(waited);
}

TEST(FdLinePipe, WriteTimesOutWhenNothingIsTaken) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  orba::FdLine line(p[0], p[1], true);
  line.SetWriteTimeoutMs(200);
  std::vector<char> big(1 << 20, 'x');
  uint32_t written = 0;
  EXPECT_EQ(line.Write(big.data(), big.size(), &written), ETIMEDOUT);
  EXPECT_GT(written, 0u);
}

TEST(FdLinePipe, VanishedReaderIsEpipeNotASignal) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  orba::FdLine line(in[0], out[1], true);
  close(in[1]);
  close(out[0]);
  EXPECT_FALSE(line.Carrier());
  EXPECT_EQ(line.Write("x", 1, nullptr), EPIPE);
}

// Standard input redirected from a file: its bytes, then the end.
TEST(FdLineFile, FileInputEndsLikeAHangUp) {
  char name[] = "/tmp/fdline-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  lseek(fd, 0, SEEK_SET);
  unlink(name);
  int devnull = open("/dev/null", O_WRONLY);
  orba::FdLine line(fd, devnull, true);
  EXPECT_EQ(line.RxCount(), 3);
  EXPECT_EQ(ReadAll(line, 3), "abc");
  EXPECT_FALSE(line.WaitForInput(1000));
  EXPECT_FALSE(line.Carrier());
}

}  // namespace

namespace {

// A pty: the tty side reads 0 bytes when nothing waits, which is not an end;
// the end is the other side closing.
TEST(FdLinePty, TtySideSeesBytesThenTheHangUp) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios tio{};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);
  auto tty = std::make_unique<orba::FdLine>(slave, slave, true);
  {
    orba::FdLine other(master, master, false);
    char buf[8];
    uint32_t n = 1;
    EXPECT_EQ(tty->Read(buf, sizeof buf, &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(tty->Carrier());
    ASSERT_EQ(other.Write("\x18\x18", 2, nullptr), 0);
    EXPECT_EQ(ReadAll(*tty, 2), "\x18\x18");
    ASSERT_EQ(tty->Write("ok", 2, nullptr), 0);
    EXPECT_EQ(ReadAll(other, 2), "ok");
    EXPECT_EQ(tty->FlushInput(), 0);
    EXPECT_EQ(tty->FlushOutput(), 0);
  }
  close(master);
  EXPECT_FALSE(tty->Carrier());
  EXPECT_FALSE(tty->WaitForInput(1000));
}

}  // namespace
