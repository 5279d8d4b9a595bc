// The port layer over serial devices: ptys joined by socat stand in for a
// modem cable; a real device is tested when ORBA_TEST_TTY names one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/config_store.h"
#include "platform/debug_mode.h"
#include "platform/fixed_text.h"
#include "platform/worker.h"
#include "ports/ports.h"
#include "ports/termios_settings.h"
#include "ports/uucp_lock.h"
#include "support/fake_clock.h"
#include "support/port_fixture.h"
#include "support/socat_pty_pair.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using orba::test::MsSince;
using orba::test::ComEntry;
using orba::test::ComPort;

// Port 0 is side A of a socat pty pair; the test holds side B, raw and
// non-blocking, as the modem would.
class SerialPort : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, which is why it checks
    // `modemFd`.
    ASSERT_FALSE(scratch.Path().empty());
    pair = std::make_unique<orba::test::SocatPtyPair>(scratch.Path());
    ASSERT_TRUE(pair->ready()) << "socat could not make a pty pair";
    gConfig.Clear();
    gConfig.comPorts.push_back(ComEntry(pair->a(), "Modem"));
    ASSERT_EQ(OpenPorts(), 0);
    ASSERT_EQ(gConfig.comPorts[0].state, PORT_FREE)
        << (caught.lines().empty() ? "" : caught.lines().front());
    modemFd = pair->OpenModemSide();
    ASSERT_GE(modemFd, 0);
  }
  void TearDown() override {
    ClosePorts();
    if (modemFd >= 0) close(modemFd);
    gConfig.Clear();
    // The debug switch and the configuration are globals, so whatever a test changed would
    // otherwise reach the next one.
    orba::gDebugMode = false;
  }
  void ModemSends(const std::string& s) {
    ASSERT_EQ(write(modemFd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  // Bytes pass through the socat process and arrive a little after the write. When 3 seconds pass
  // without them the function simply returns, and the checks that follow notice the shortage.
  void WaitForRx(size_t n) {
    auto t = Clock::now();
    while (PortRxCount(port) < n && MsSince(t) < 3000)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // Members are destroyed in reverse order, so socat ends before the log capture is removed and
  // before the directory holding its links goes.
  orba::test::TempDir scratch{orba::test::EnterDir::kYes};
  orba::test::Caught caught;
  std::unique_ptr<orba::test::SocatPtyPair> pair;
  int modemFd = -1;
  PortId port = ComPort(0);
};

TEST_F(SerialPort, BytesBothWaysAndWaiting) {
  uint32_t written = 0;
  ASSERT_EQ(WriteToPort(port, "ATZ\r", 4, &written), 0);
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(orba::test::ReadFd(modemFd, 4), "ATZ\r");

  // The length is given explicitly because the text contains a NUL: six characters of "\r\nOK\r\n"
  // and three binary bytes. They would not all survive a terminal that is not raw.
  std::string binary("\r\nOK\r\n\0\xff\x18", 9);
  ModemSends(binary);
  WaitForRx(binary.size());
  EXPECT_EQ(PortRxCount(port), binary.size());
  EXPECT_EQ(orba::test::ReadPort(port, binary.size()), binary);
  EXPECT_EQ(PortRxCount(port), 0);
  EXPECT_EQ(PortCarrier(port), PORT_CARRIER) << "a pty has carrier while the other side is there";
  EXPECT_TRUE(caught.boxes().empty());
}

TEST_F(SerialPort, FlushesDiscardWhatWaits) {
  ModemSends("stale input");
  // Without this wait the flush could run before the 11 bytes have come through socat, and they
  // would turn up later as fresh input.
  WaitForRx(11);
  EXPECT_EQ(PortFlushInput(port), 0);
  EXPECT_EQ(PortRxCount(port), 0);
  ModemSends("fresh");
  EXPECT_EQ(orba::test::ReadPort(port, 5), "fresh");
  EXPECT_EQ(PortFlushOutput(port), 0);
}

TEST_F(SerialPort, CarrierGoesWhenTheOtherSideIsGone) {
  ASSERT_EQ(PortCarrier(port), PORT_CARRIER);
  // Ending socat closes its side of both ptys. The hang-up may take a moment to show, so carrier
  // is polled for up to 3 seconds.
  pair->End();
  auto t = Clock::now();
  while (PortCarrier(port) && MsSince(t) < 3000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(PortCarrier(port), 0);
  // A write to a line nobody is on is an error the user sees.
  uint32_t written = 0;
  EXPECT_NE(WriteToPort(port, "x", 1, &written), 0);
  ASSERT_EQ(caught.boxes().size(), 1u);
  // rfind with position 0 tests for a prefix; the number after "rc=" is left open.
  EXPECT_EQ(caught.boxes()[0].rfind("WriteToPort\nrc=", 0), 0u) << caught.boxes()[0];
}

TEST_F(SerialPort, BlockedWriteAndWaitEndWhenStopped) {
  // The modem side reads nothing, so the write fills every buffer and waits.
  const size_t bytes = 4 << 20;
  // 4 MiB is far more than the ptys and socat hold while nobody reads, so the write takes a part,
  // blocks, and can end only through the stop or its timeout.
  orba::test::StoppedWorkers w = orba::test::StopBlockedWorkers(port, bytes);
  EXPECT_LT(w.msToEnd, 200);
  EXPECT_EQ(w.writeRc, EINTR);
  EXPECT_LT(w.written, bytes);
  EXPECT_FALSE(w.inputCame);
  EXPECT_TRUE(caught.boxes().empty()) << "a stop is not an error";
}

TEST_F(SerialPort, HangUpSendsCrAndDiscardsInput) {
  ModemSends("RING\r\n");
  WaitForRx(6);
  auto t = Clock::now();
  EXPECT_EQ(PortHangUp(port), 0);
  // The call itself takes at least the time the line is held down, so a caller can rely on the
  // hang-up being over when it returns.
  EXPECT_GE(MsSince(t), kHangUpDtrLowMs);
  EXPECT_EQ(orba::test::ReadFd(modemFd, 1), "\r");
  // The six bytes of "RING\r\n" were waiting before the call and must not be taken for an answer
  // to the next command.
  EXPECT_EQ(PortRxCount(port), 0);
  EXPECT_EQ(gConfig.comPorts[0].state, PORT_FREE);
}

TEST_F(SerialPort, SendInitPausesAtTilde) {
  gConfig.modems.resize(1);
  orba::CopyText(gConfig.modems[0].init, "ATZ|~~ATM0|");
  // Pauses run on this clock, so the test does not really wait. The two tildes give two empty
  // chunks and so two pauses, while the device receives only the 4 + 5 characters around them.
  orba::test::FakeClock clock;
  EXPECT_EQ(PortSendInit(port, clock), 1);
  EXPECT_EQ(clock.NowMs(), 2 * kCommandPauseMs);
  EXPECT_EQ(orba::test::ReadFd(modemFd, 9), "ATZ\rATM0\r");

  orba::CopyText(gConfig.modems[0].init, "");
  // An empty init string is still a success. The short limit of 200 ms is enough to see that
  // nothing was sent.
  EXPECT_EQ(PortSendInit(port, clock), 1);
  EXPECT_EQ(orba::test::ReadFd(modemFd, 1, 200), "");
}

// Each row gives the settings and the termios flags they must produce, and is then turned back
// into settings. For example, 19200 with 7 data bits, parity 1, stop bits 2 and flow 0x03 becomes
// CS7, PARENB with PARODD, CSTOPB, and both IXON and IXOFF. Hardware handshake can be asked for in
// either field, by 0x08 in the first or 0x80 in the second; both give CRTSCTS.
TEST(TermiosSettings, EveryLineSettingMapsBothWays) {
  struct Case {
    uint16_t rate;
    uint8_t dataBits, parity, stopBits, hndShake, flow;
    speed_t speed;
    tcflag_t cflags;
    tcflag_t iflags;
  } cases[] = {
      {2400, 8, 0, 0, 0x00, 0x00, B2400, CS8, 0},
      {9600, 7, 2, 0, 0x08, 0x00, B9600, CS7 | PARENB | CRTSCTS, 0},
      {19200, 7, 1, 2, 0x00, 0x03, B19200, CS7 | PARENB | PARODD | CSTOPB, IXON | IXOFF},
      {57600, 8, 3, 1, 0x00, 0x80, B57600, CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS, 0},
      {38400, 5, 4, 0, 0x00, 0x01, B38400, CS5 | PARENB | CMSPAR, IXON},
      {300, 6, 0, 0, 0x00, 0x02, B300, CS6, IXOFF},
  };
  // Limits the comparison to the flags the table speaks of; c_cflag also carries others, such as
  // CREAD.
  const tcflag_t cmask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
  for (const Case& c : cases) {
    PortSettings s = ComEntry("COM1", "x").settings;
    s.baudRate = c.rate;
    s.dataBits = c.dataBits;
    s.parity = c.parity;
    s.stopBits = c.stopBits;
    s.fbCtlHndShake = c.hndShake;
    s.fbFlowReplace = c.flow;
    termios tio{};
    // Raw mode clears parity, so a parity flag found afterwards comes from the settings.
    cfmakeraw(&tio);
    EXPECT_EQ(orba::SettingsToTermios(s, &tio), 0) << c.rate;
    EXPECT_EQ(cfgetospeed(&tio), c.speed) << c.rate;
    EXPECT_EQ(tio.c_cflag & cmask, c.cflags) << c.rate;
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), c.iflags) << c.rate;
    EXPECT_EQ(tio.c_cc[VSTART], 0x11);
    PortSettings back{};
    orba::TermiosToSettings(tio, &back);
    EXPECT_EQ(int(back.baudRate), c.rate);
    EXPECT_EQ(back.dataBits, c.dataBits);
    EXPECT_EQ(back.parity, c.parity);
    // termios has one flag for stop bits, so the values 1 and 2 both set CSTOPB and cannot be told
    // apart on the way back.
    EXPECT_EQ(back.stopBits, c.stopBits == 0 ? 0 : 2) << "1.5 stop bits become 2";
  }
  // A value termios cannot hold leaves its own part of the device alone.
  struct Spoilt {
    // Each row spoils one of three settings and lists what the device must hold afterwards: its
    // old value for the spoilt one, the new values for the other two.
    void (*spoil)(PortSettings&);
    uint16_t rate;
    uint8_t dataBits, parity;
  } spoilt[] = {
      {[](PortSettings& s) { s.baudRate = 12345; }, 1200, 7, 0},
      {[](PortSettings& s) { s.dataBits = 9; }, 38400, 8, 0},
      {[](PortSettings& s) { s.parity = 5; }, 38400, 7, 2},
  };
  for (const Spoilt& c : spoilt) {
    PortSettings s = ComEntry("COM1", "x").settings;
    s.dataBits = 7;
    s.parity = 0;
    c.spoil(s);
    termios tio{};
    // The device starts at 1200 with 8 data bits and parity 2, all different from the wanted
    // 38400, 7 and 0. With data bits 9, for instance, the result is 38400, still 8, and parity 0:
    // the call returns EINVAL but has applied the rest.
    tio.c_cflag = CS8 | PARENB;
    cfsetospeed(&tio, B1200);
    EXPECT_EQ(orba::SettingsToTermios(s, &tio), EINVAL);
    PortSettings back{};
    orba::TermiosToSettings(tio, &back);
    EXPECT_EQ(int(back.baudRate), c.rate);
    EXPECT_EQ(back.dataBits, c.dataBits);
    EXPECT_EQ(back.parity, c.parity);
  }
}

TEST_F(SerialPort, SettingsReachTheDevice) {
  uint32_t handle = gConfig.comPorts[0].handle;
  PortSettings s = gConfig.comPorts[0].settings;
  s.baudRate = 9600;
  s.stopBits = 2;
  s.fbCtlHndShake = 0x08;
  s.fbFlowReplace = 0x03;
  EXPECT_EQ(ApplyPortSettings(handle, &s), 0);
  PortSettings q{};
  ASSERT_EQ(QueryPortSettings(handle, &q), 0);  // read back from the device
  EXPECT_EQ(int(q.baudRate), 9600);
  EXPECT_EQ(q.stopBits, 2);
  EXPECT_EQ(q.fbCtlHndShake & 0x08, 0x08);
  EXPECT_EQ(q.fbFlowReplace & 0x03, 0x03);
  // termios has no place for this write timeout, so the port layer has to remember it itself.
  EXPECT_EQ(int(q.usWriteTimeout), 6000);
  EXPECT_EQ(PortLine(port)->BitRate(), 9600u);

  PortSettings bad = s;
  // Only the rate differs from the settings in force, so the error can come from nothing else.
  bad.baudRate = 12345;
  EXPECT_NE(ApplyPortSettings(handle, &bad), 0);
  EXPECT_EQ(QueryPortSettings(handle, &q), 0);
  EXPECT_EQ(int(q.baudRate), 9600) << "an unknown rate leaves the old one";
}

// Bits 0x18 of `fbTimeout` belong to the line and the other bits, 0xE7, to the user.
// ApplyPortSettings writes the merged value back into the caller's struct: asking for 0xFF gives
// 0xE7 plus whatever the line had in 0x18.
TEST_F(SerialPort, HardwareBufferingBitsStayTheLines) {
  uint32_t handle = gConfig.comPorts[0].handle;
  PortSettings before{};
  ASSERT_EQ(QueryPortSettings(handle, &before), 0);
  for (uint8_t user : {0x00, 0x08, 0x10, 0x18, 0xFF}) {
    // A fresh copy each round, because the call changes it; the last check of the test relies on
    // the entry staying at 0.
    PortSettings s = gConfig.comPorts[0].settings;
    s.fbTimeout = user;
    EXPECT_EQ(ApplyPortSettings(handle, &s), 0);
    EXPECT_EQ(s.fbTimeout & 0x18, before.fbTimeout & 0x18) << int(user);
    EXPECT_EQ(s.fbTimeout & 0xE7, user & 0xE7) << int(user);
    PortSettings after{};
    EXPECT_EQ(QueryPortSettings(handle, &after), 0);
    EXPECT_EQ(after.fbTimeout, s.fbTimeout) << int(user);
  }
  EXPECT_EQ(gConfig.comPorts[0].settings.fbTimeout, 0) << "the entry itself is not changed";
}

// A file that cannot be opened gives an empty string.
std::string FileText(const char* name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST_F(SerialPort, DebugTraceRecordsEveryWriteAndRead) {
  uint32_t n = 0;
  WriteToPort(port, "ATZ\r", 4, &n);  // debug off: no file
  // The name is relative, so the trace lands in the scratch directory the fixture has entered, and
  // no file from an earlier run can be there.
  EXPECT_NE(access("ORBA_IO.LOG", F_OK), 0);

  orba::gDebugMode = true;
  WriteToPort(port, "AT\r", 3, &n);
  ModemSends("OK");
  // Both bytes have to be there before the first read, so that one is left for the second.
  WaitForRx(2);
  char buf[16];
  ReadFromPort(port, buf, 1, &n);
  ReadFromPort(port, buf, 16, &n);  // asks for 16, one is there
  PortLine(port)->Write("Z", 1, &n);  // the engines' line is traced too
  // Each record is the direction, the number of bytes really moved, a colon and the bytes. The
  // second read asked for 16 but is recorded as "R1:K", and "ATZ\r", sent while debug was off, is
  // missing.
  EXPECT_EQ(FileText("ORBA_IO.LOG"), "W3:AT\rR1:OR1:KW1:Z");
}

TEST(SerialPorts, MissingDeviceIsUnavailableAndTheOthersOpen) {
  orba::test::TempDir scratch{orba::test::EnterDir::kYes};
  orba::test::SocatPtyPair pair(scratch.Path());
  ASSERT_TRUE(pair.ready()) << "socat could not make a pty pair";
  orba::test::Caught caught;
  gConfig.Clear();
  gConfig.comPorts.push_back(ComEntry("/dev/ttyNONE9", "Gone"));
  gConfig.comPorts.push_back(ComEntry(pair.a(), "Modem"));
  gConfig.comPorts.push_back(ComEntry("COM", "Odd"));
  // Entry 1 already holds this device when this one's turn comes, so the same path must be refused
  // the second time.
  gConfig.comPorts.push_back(ComEntry(pair.a(), "Twice"));  // already taken
  // Side B is locked by another running program (init stands in for it).
  std::string lockFile = std::string(orba::kLockFolder) + "/" + orba::UucpLock::LockName(pair.b());
  // Process 1 is always running, so the lock cannot pass for one left by a dead program. The
  // temporary stream closes at the end of the statement, which puts the text in the file before
  // OpenPorts looks.
  std::ofstream(lockFile) << "         1\n";
  gConfig.comPorts.push_back(ComEntry(pair.b(), "Locked"));
  gConfig.isdnPorts.resize(1);
  orba::CopyText(gConfig.isdnPorts[0].codename, "Isdn");
  // The value must not be used as a handle: opening has to give the port a new one, and closing
  // sets it to 0.
  gConfig.comPorts[1].handle = 77;  // a run-time field from an old profile

  // Returns 0 even though five of the six ports fail; each failure shows in the port's state and
  // in an error box.
  ASSERT_EQ(OpenPorts(), 0);
  EXPECT_EQ(gConfig.comPorts[0].state, PORT_UNAVAILABLE);
  EXPECT_EQ(gConfig.comPorts[1].state, PORT_FREE);
  EXPECT_EQ(gConfig.comPorts[2].state, PORT_UNAVAILABLE);
  EXPECT_EQ(gConfig.comPorts[3].state, PORT_UNAVAILABLE);
  EXPECT_EQ(gConfig.comPorts[4].state, PORT_UNAVAILABLE);
  unlink(lockFile.c_str());
  EXPECT_EQ(gConfig.isdnPorts[0].state, PORT_UNAVAILABLE);
  EXPECT_NE(PortLine(ComPort(1)), nullptr);
  EXPECT_EQ(PortLine(ComPort(0)), nullptr);

  auto boxes = caught.boxes();
  // One box for each failed port, the serial ones in table order and then the ISDN one. The port
  // that opened adds none, so box 1 belongs to entry 2, box 2 to entry 3 and so on.
  ASSERT_EQ(boxes.size(), 5u);
  std::string gone = "/dev/ttyNONE9";
  EXPECT_EQ(boxes[0].substr(0, boxes[0].find('\n')), "Cannot open serial port " + gone + " (Gone)");
  // The blank after the number is part of the comparison, so that 2, which is ENOENT, does not
  // also match 20 or more. The same holds for 16, EBUSY, further down.
  EXPECT_EQ(boxes[0].substr(boxes[0].find('\n'), 6), "\nrc=2 ");
  EXPECT_EQ(boxes[1].substr(0, boxes[1].find('\n')), "Cannot open serial port COM (Odd)");
  EXPECT_EQ(boxes[2].substr(0, boxes[2].find('\n')), "Cannot open serial port " + pair.a() + " (Twice)");
  EXPECT_EQ(boxes[3].substr(0, boxes[3].find('\n')), "Cannot open serial port " + pair.b() + " (Locked)");
  EXPECT_EQ(boxes[3].substr(boxes[3].find('\n'), 7), "\nrc=16 ") << "busy";
  EXPECT_EQ(boxes[4].substr(0, boxes[4].find('\n')), "Cannot open ISDN port (Isdn)");

  auto lines = caught.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Opened Port " + pair.a() + " (Modem)"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Port " + gone + " (Gone): No such file or directory"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Port COM (Odd): the device is not COM1..COM20, a device path or TCP"),
            lines.end());

  // The port layer's calls on a port that is not open fail cleanly.
  uint32_t n = 9;
  EXPECT_EQ(PortRxCount(ComPort(0)), 0);
  EXPECT_EQ(PortCarrier(ComPort(0)), 0);
  // `n` serves as both buffer and counter here; it held 9, so the zero below shows that the count
  // is set on failure too.
  EXPECT_EQ(ReadFromPort(ComPort(0), &n, 4, &n), ENODEV);
  EXPECT_EQ(n, 0u);

  // Entries that never opened must be passed over without a log line, which the count of "Closed
  // Port" lines confirms.
  ClosePorts();
  lines = caught.lines();
  EXPECT_EQ(lines.back(), "Closed Port " + pair.a() + " (Modem)") << "only the open port is closed";
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("Closed Port", 0) == 0; }),
            1);
  EXPECT_EQ(gConfig.comPorts[1].state, PORT_FREE) << "closing leaves the state";
  EXPECT_EQ(uint32_t(gConfig.comPorts[1].handle), 0u);
  EXPECT_EQ(PortLine(ComPort(1)), nullptr);

  // The closed device can be opened again.
  ASSERT_EQ(OpenPorts(), 0);
  EXPECT_EQ(gConfig.comPorts[1].state, PORT_FREE);
  ClosePorts();
  gConfig.Clear();
}

TEST(SerialPorts, SettingsTheDeviceRefusesAreLoggedAndThePortStillOpens) {
  orba::test::TempDir scratch{orba::test::EnterDir::kYes};
  orba::test::SocatPtyPair pair(scratch.Path());
  ASSERT_TRUE(pair.ready()) << "socat could not make a pty pair";
  orba::test::Caught caught;
  gConfig.Clear();
  gConfig.comPorts.push_back(ComEntry(pair.a(), "Modem", 12345));  // no such bit rate
  ASSERT_EQ(OpenPorts(), 0);
  // A refused rate costs only the settings, not the port: the failure is logged with the text of
  // EINVAL, and the usual "Opened Port" line is there too.
  EXPECT_EQ(gConfig.comPorts[0].state, PORT_FREE);
  auto lines = caught.lines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "Port " + pair.a() + " (Modem): settings not applied: Invalid argument"),
      lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Opened Port " + pair.a() + " (Modem)"), lines.end());
  ClosePorts();
  gConfig.Clear();
}

TEST(SerialPorts, TheDeviceGetsItsOldSettingsBackOnClose) {
  orba::test::TempDir scratch{orba::test::EnterDir::kYes};
  orba::test::SocatPtyPair pair(scratch.Path());
  ASSERT_TRUE(pair.ready()) << "socat could not make a pty pair";
  orba::test::Caught caught;
  // What another program left on the device: a cooked line at 1200.
  int other = open(pair.a().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // Terminal settings belong to the device and not to a descriptor, so this second one can both
  // set them up beforehand and watch what the port layer does to them.
  ASSERT_GE(other, 0);
  termios cooked{};
  tcgetattr(other, &cooked);
  // socat made the pty raw, so the test first sets values that differ from those an open port
  // uses; otherwise a restore could not be told from no change.
  cooked.c_lflag |= ICANON | ECHO;
  cooked.c_cc[VMIN] = 1;
  cfsetospeed(&cooked, B1200);
  cfsetispeed(&cooked, B1200);
  ASSERT_EQ(tcsetattr(other, TCSANOW, &cooked), 0);

  gConfig.Clear();
  gConfig.comPorts.push_back(ComEntry(pair.a(), "Modem"));
  ASSERT_EQ(OpenPorts(), 0);
  ASSERT_EQ(gConfig.comPorts[0].state, PORT_FREE);
  termios now{};
  tcgetattr(other, &now);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u) << "raw while open";
  // With VMIN at 0 a read need not wait for a first byte, so an empty line gives 0 bytes instead
  // of blocking.
  EXPECT_EQ(now.c_cc[VMIN], 0);
  EXPECT_EQ(cfgetospeed(&now), B38400);

  ClosePorts();
  // `other` stayed open all along, so the device is never fully closed and these values are what
  // ClosePorts put back.
  tcgetattr(other, &now);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  EXPECT_EQ(now.c_cc[VMIN], 1);
  EXPECT_EQ(cfgetospeed(&now), B1200);
  close(other);
  gConfig.Clear();
}

// A real serial device, only when one is named.
TEST(RealSerialDevice, OpensAppliesAndCloses) {
  const char* tty = getenv("ORBA_TEST_TTY");
  // An empty variable counts as unset, and the test is reported as skipped, not as passed.
  if (!tty || !*tty) GTEST_SKIP() << "set ORBA_TEST_TTY to a serial device to test it";
  orba::test::Caught caught;
  gConfig.Clear();
  gConfig.comPorts.push_back(ComEntry(tty, "Real", 9600));
  ASSERT_EQ(OpenPorts(), 0);
  ASSERT_EQ(gConfig.comPorts[0].state, PORT_FREE) << (caught.boxes().empty() ? "" : caught.boxes()[0]);
  PortSettings q{};
  ASSERT_EQ(QueryPortSettings(gConfig.comPorts[0].handle, &q), 0);
  EXPECT_EQ(int(q.baudRate), 9600);
  // A real device has modem control lines, which a pty lacks, so here the hang-up is exercised on
  // actual hardware.
  EXPECT_EQ(PortHangUp(ComPort(0)), 0);
  ClosePorts();
  gConfig.Clear();
}

}  // namespace
