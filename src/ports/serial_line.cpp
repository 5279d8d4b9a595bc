/*
 * Runs a tty as a raw line with modem signals and maps settings records onto it. Open claims the
 * device before changing its mode, then hands lock, descriptor and the old mode to the object,
 * whose destructor puts that mode back. controlBlock_ keeps the record's fields that termios
 * cannot hold, so a query starts from it and overlays what the device reports.
 */
#include "serial_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "ports/termios_settings.h"

namespace orba {

namespace {

// Linux drives the UART's FIFO itself: the line reports it as enabled.
constexpr uint8_t kFifoEnabled = 0x10;

int ModemLines(int fd, unsigned long request, int bits) {
  return ioctl(fd, request, &bits) < 0 ? errno : 0;
}

}  // namespace

int SerialLine::Open(const char* path, std::unique_ptr<SerialLine>* line) {
  UucpLock lock;
  if (int rc = lock.Take(path)) return rc;
  // O_NONBLOCK keeps the open from waiting for a carrier; O_NOCTTY keeps the tty from becoming the
  // program's controlling terminal.
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  auto fail = [fd](int rc) {
    close(fd);
    return rc;
  };
  if (!isatty(fd)) return fail(ENOTTY);
  if (ioctl(fd, TIOCEXCL) < 0) return fail(errno);
  // TIOCEXCL does not stop a privileged process, so the flock also turns away others that use
  // flock.
  if (flock(fd, LOCK_EX | LOCK_NB) < 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
  termios saved{};
  if (tcgetattr(fd, &saved) < 0) return fail(errno);
  termios raw = saved;
  cfmakeraw(&raw);
  // CLOCAL lets the line work before any carrier is up, as modem commands need.
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) < 0) return fail(errno);
  line->reset(new SerialLine(std::move(lock), fd, saved));
  return 0;
}

SerialLine::SerialLine(UucpLock lock, int fd, const termios& saved)
    : UucpLock(std::move(lock)), FdLine(fd, fd, true), saved_(saved) {
  int bits = 0;
  hasModemLines_ = ioctl(fd, TIOCMGET, &bits) == 0;
  if (hasModemLines_) ModemLines(fd, TIOCMBIS, TIOCM_DTR | TIOCM_RTS);
  controlBlock_.fbTimeout = hasModemLines_ ? kFifoEnabled : 0;
}

SerialLine::~SerialLine() {
  tcsetattr(readFd(), TCSANOW, &saved_);
  ioctl(readFd(), TIOCNXCL);
}

bool SerialLine::Carrier() {
  if (!hasModemLines_) return FdLine::Carrier();
  int bits = 0;
  return ioctl(readFd(), TIOCMGET, &bits) == 0 && (bits & TIOCM_CD);
}

int SerialLine::SetDtr(bool on) {
  if (!hasModemLines_) return 0;  // a pty has no DTR to drop
  return ModemLines(readFd(), on ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
}

int SerialLine::ApplySettings(const PortSettings& s) {
  int fd = readFd();
  termios tio{};
  if (tcgetattr(fd, &tio) < 0) return errno;
  int rc = SettingsToTermios(s, &tio);
  // Done even after EINVAL, so the values that have a termios form still take effect.
  if (tcsetattr(fd, TCSANOW, &tio) < 0) rc = errno;
  SetWriteTimeoutMs(WriteTimeoutMs(s));
  uint8_t buffering = controlBlock_.fbTimeout & kHardwareBufferingBits;
  controlBlock_ = s;
  // With 0x10 on the line, a request of 0x0B is stored as 0x13.
  controlBlock_.fbTimeout = (s.fbTimeout & ~kHardwareBufferingBits) | buffering;
  // What the device took, which may be less than asked (a pty keeps 8N).
  if (tcgetattr(fd, &tio) == 0) {
    PortSettings now = controlBlock_;
    TermiosToSettings(tio, &now);
    // A zero means the rate does not fit the record; the earlier bit rate then stays.
    if (now.baudRate) SetBitRate(now.baudRate);
  }
  return rc;
}

int SerialLine::QuerySettings(PortSettings* s) {
  termios tio{};
  if (tcgetattr(readFd(), &tio) < 0) return errno;
  *s = controlBlock_;
  TermiosToSettings(tio, s);
  return 0;
}

}  // namespace orba
