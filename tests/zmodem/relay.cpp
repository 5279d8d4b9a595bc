// zmodem_relay: runs a sending and a receiving command, each with its
// standard input and output on its own channel end (a pty, or a TCP
// connection on loopback), and relays the bytes between them, damaging the
// sender's direction at set rates: bits flipped, bytes dropped, the line cut
// after a number of bytes.  Seeded, so a failure can be run again.
//
//   zmodem_relay [--pty|--tcp] [--seed N] [--flip P] [--drop P] [--both]
//                [--cut BYTES] [--drop-subpacket N | --repeat-subpacket N |
//                --splice N] SENDER_COMMAND RECEIVER_COMMAND
//
// P is the chance per byte; --both damages the receiver's direction too.
// The subpacket damage works on whole subpackets of the sender's stream, as
// a line that loses or repeats whole writes does (a Zmodem sender writes a
// subpacket in one write), so every CRC stays good: the Nth subpacket (with
// any header before it) is dropped, or sent twice; --splice drops the second
// half of the Nth and sends the first 100 bytes of the one after it once
// more, before the third after it.
// Prints "relay: sender=RC receiver=RC forwarded=N returned=N flipped=N
// dropped=N" (bytes each way after the damage, and the damage done) on
// standard error and exits 0 when both commands exited 0.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class WholeDamage { kNone, kDrop, kRepeat, kSplice };

struct Options {
  bool tcp = false;
  uint64_t seed = 1;
  double flip = 0, drop = 0;
  bool both = false;
  long long cut = -1;
  WholeDamage whole = WholeDamage::kNone;
  long long subpacket = 0;  // which one, counted from 1
  std::string commands[2];
};

// Cuts the sender's stream into units, each ending with a subpacket's CRC
// (ZDLE, a frame end, then two or four CRC bytes, each maybe escaped; the
// CRC's length follows the last binary header's form), and damages one of
// them.  Bytes that wait for their unit's end go on when the sender pauses
// (Flush), so headers alone are never held up.
class SubpacketDamage {
 public:
  SubpacketDamage(WholeDamage damage, long long which) : damage_(damage), which_(which) {}

  void Feed(const uint8_t* bytes, size_t n, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < n; ++i) {
      uint8_t c = bytes[i];
      unit_.push_back(c);
      if (c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93) continue;
      if (escaped_) {
        escaped_ = false;
        if (crcLeft_ > 0) {
          if (--crcLeft_ == 0) EndUnit(out);
        } else if (c >= 'h' && c <= 'k') {
          crcLeft_ = crcLength_;
        } else if (c == 'A' || c == 'C') {
          crcLength_ = c == 'C' ? 4 : 2;
        }
        continue;
      }
      if (c == 0x18) {
        escaped_ = true;
      } else if (crcLeft_ > 0 && --crcLeft_ == 0) {
        EndUnit(out);
      }
    }
  }
  // The sender paused: what waits goes on, unless it is in a subpacket.
  void Flush(std::vector<uint8_t>& out) {
    if (crcLeft_ > 0 || unit_.empty()) return;
    Pass(out);
  }
  bool Waiting() const { return !unit_.empty(); }
  long long damaged() const { return damaged_; }

 private:
  void Pass(std::vector<uint8_t>& out) {
    out.insert(out.end(), unit_.begin(), unit_.end());
    unit_.clear();
  }
  void EndUnit(std::vector<uint8_t>& out) {
    ++count_;
    if (damage_ == WholeDamage::kDrop && count_ == which_) {
      damaged_ += static_cast<long long>(unit_.size());
      unit_.clear();
      return;
    }
    if (damage_ == WholeDamage::kRepeat && count_ == which_) {
      damaged_ += static_cast<long long>(unit_.size());
      out.insert(out.end(), unit_.begin(), unit_.end());
    }
    if (damage_ == WholeDamage::kSplice && count_ == which_) {
      size_t half = unit_.size() / 2;
      damaged_ += static_cast<long long>(unit_.size() - half);
      unit_.resize(half);
    }
    if (damage_ == WholeDamage::kSplice && count_ == which_ + 1)
      saved_.assign(unit_.begin(), unit_.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(100, unit_.size())));
    if (damage_ == WholeDamage::kSplice && count_ == which_ + 3) {
      damaged_ += static_cast<long long>(saved_.size());
      out.insert(out.end(), saved_.begin(), saved_.end());
    }
    Pass(out);
  }

  WholeDamage damage_;
  long long which_;
  long long count_ = 0;
  long long damaged_ = 0;
  bool escaped_ = false;
  int crcLeft_ = 0;
  int crcLength_ = 4;
  std::vector<uint8_t> unit_;
  std::vector<uint8_t> saved_;
};

// Damage at a rate: the distance to the next damaged byte is drawn from the
// geometric distribution, so clean bytes cost nothing.
class Damage {
 public:
  Damage(double rate, std::mt19937_64& rng) : rate_(rate), rng_(rng) { Draw(); }
  bool Hit() {
    if (rate_ <= 0) return false;
    if (next_-- > 0) return false;
    Draw();
    return true;
  }

 private:
  void Draw() {
    if (rate_ > 0) next_ = std::geometric_distribution<long long>(rate_)(rng_);
  }
  double rate_;
  std::mt19937_64& rng_;
  long long next_ = 0;
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "relay: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

pid_t SpawnOnPty(const std::string& command, int& master) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Fail("pty");
  std::string slaveName = ptsname(master);
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(127);
    ioctl(slave, TIOCSCTTY, 0);
    struct termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    dup2(slave, 0);
    dup2(slave, 1);
    close(slave);
    close(master);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

pid_t SpawnOnTcp(const std::string& command, int& conn) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    Fail("listen");
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(127);
    dup2(s, 0);
    dup2(s, 1);
    close(s);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn < 0) Fail("accept");
  close(listener);
  return pid;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int WaitFor(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return 137;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&] { return i + 1 < argc ? argv[++i] : (std::fprintf(stderr, "relay: %s needs a value\n", a.c_str()), std::exit(2), ""); };
    if (a == "--pty") o.tcp = false;
    else if (a == "--tcp") o.tcp = true;
    else if (a == "--seed") o.seed = std::strtoull(value(), nullptr, 10);
    else if (a == "--flip") o.flip = std::atof(value());
    else if (a == "--drop") o.drop = std::atof(value());
    else if (a == "--both") o.both = true;
    else if (a == "--cut") o.cut = std::atoll(value());
    else if (a == "--drop-subpacket") o.whole = WholeDamage::kDrop, o.subpacket = std::atoll(value());
    else if (a == "--repeat-subpacket") o.whole = WholeDamage::kRepeat, o.subpacket = std::atoll(value());
    else if (a == "--splice") o.whole = WholeDamage::kSplice, o.subpacket = std::atoll(value());
    else if (positional < 2) o.commands[positional++] = a;
    else positional = 3;
  }
  if (positional != 2) {
    std::fprintf(stderr,
                 "usage: zmodem_relay [--pty|--tcp] [--seed N] [--flip P] [--drop P] [--both] [--cut BYTES]\n"
                 "                    [--drop-subpacket N | --repeat-subpacket N | --splice N] SENDER RECEIVER\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  int fd[2];
  pid_t pid[2];
  for (int k = 0; k < 2; ++k) pid[k] = o.tcp ? SpawnOnTcp(o.commands[k], fd[k]) : SpawnOnPty(o.commands[k], fd[k]);

  std::mt19937_64 rng(o.seed);
  Damage flips[2] = {Damage(o.flip, rng), Damage(o.both ? o.flip : 0, rng)};
  Damage drops[2] = {Damage(o.drop, rng), Damage(o.both ? o.drop : 0, rng)};
  long long forwarded = 0, returned = 0, flipped = 0, dropped = 0;
  bool open[2] = {true, true};
  std::vector<uint8_t> buf(65536), out;
  SubpacketDamage units(o.whole, o.subpacket);
  auto closedSince = std::chrono::steady_clock::time_point::max();
  while (open[0] || open[1]) {
    // Once one side has gone, the other gets a moment for its last bytes.
    if (std::chrono::steady_clock::now() - closedSince > std::chrono::seconds(3)) break;
    pollfd p[2] = {{fd[0], static_cast<short>(open[0] ? POLLIN : 0), 0}, {fd[1], static_cast<short>(open[1] ? POLLIN : 0), 0}};
    int ready = poll(p, 2, units.Waiting() ? 5 : 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 || !(p[0].revents & POLLIN)) {
      out.clear();
      units.Flush(out);
      if (!out.empty()) {
        forwarded += static_cast<long long>(out.size());
        if (!WriteAll(fd[1], out.data(), out.size())) open[1] = false;
      }
    }
    for (int k = 0; k < 2; ++k) {
      if (!open[k] || !(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fd[k], buf.data(), buf.size());
      if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        open[k] = false;
        closedSince = std::min(closedSince, std::chrono::steady_clock::now());
        continue;
      }
      size_t kept = 0;
      for (ssize_t i = 0; i < n; ++i) {
        uint8_t c = buf[static_cast<size_t>(i)];
        if (drops[k].Hit()) {
          ++dropped;
          continue;
        }
        if (flips[k].Hit()) {
          c ^= static_cast<uint8_t>(1u << (rng() % 8));
          ++flipped;
        }
        buf[kept++] = c;
      }
      const uint8_t* send = buf.data();
      if (k == 0 && o.whole != WholeDamage::kNone) {
        out.clear();
        units.Feed(buf.data(), kept, out);
        send = out.data();
        kept = out.size();
      }
      if (k == 0 && o.cut >= 0 && forwarded + static_cast<long long>(kept) >= o.cut) {
        WriteAll(fd[1], send, static_cast<size_t>(o.cut - forwarded));
        forwarded = o.cut;
        open[0] = open[1] = false;  // the line is cut
        break;
      }
      if (k == 0) forwarded += static_cast<long long>(kept);
      else returned += static_cast<long long>(kept);
      if (!WriteAll(fd[1 - k], send, kept)) open[1 - k] = false;
    }
  }
  close(fd[0]);
  close(fd[1]);
  int rc0 = WaitFor(pid[0], 15), rc1 = WaitFor(pid[1], 15);
  std::fprintf(stderr, "relay: sender=%d receiver=%d forwarded=%lld returned=%lld flipped=%lld dropped=%lld\n",
               rc0, rc1, forwarded, returned, flipped, dropped + units.damaged());
  return rc0 == 0 && rc1 == 0 ? 0 : 1;
}
