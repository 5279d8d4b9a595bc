/*
 * Gives port tests their surroundings: a temporary working directory, two ptys joined by a socat
 * child, a record of log lines and error boxes, and ready-made port entries. The helpers that read
 * collect bytes until enough have come or a time limit passes, and hand back what they have, so a
 * test fails on a comparison instead of hanging. The log sink and the error box presenter are
 * replaced for as long as a Caught object lives.
 */
#include "port_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/fixed_text.h"
#include "platform/log.h"
#include "platform/worker.h"
#include "ports/ports.h"

namespace porttest {

using Clock = std::chrono::steady_clock;

// An empty `path_` is how failure shows; the constructor reports nothing else. mkdtemp replaces
// the X's in place, so `pattern` holds the real name afterwards.
ScratchDir::ScratchDir() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orba-ports-XXXXXX";
  if (mkdtemp(pattern.data())) path_ = pattern;
  if (!path_.empty() && chdir(path_.c_str()) != 0) path_.clear();
}

ScratchDir::~ScratchDir() {
  // The process leaves the directory before it is deleted; if it cannot go back, the directory
  // stays.
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) return;
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// socat creates the two links some time after the fork, so the constructor polls every 10 ms, for
// at most 5 seconds, until both resolve. If socat cannot be started, the loop runs its full time
// and `ready_` is not set.
SocatPtyPair::SocatPtyPair(const std::string& dir) : a_(dir + "/ptyA"), b_(dir + "/ptyB") {
  std::string left = "pty,raw,echo=0,link=" + a_;
  std::string right = "pty,raw,echo=0,link=" + b_;
  pid_ = fork();
  if (pid_ == 0) {
    // socat ends with the test, and holds none of its output pipes (ctest
    // waits for whoever has them).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp("socat", "socat", left.c_str(), right.c_str(), static_cast<char*>(nullptr));
    // _exit ends the forked copy without running the test program's exit handlers or flushing its
    // buffered output a second time.
    _exit(127);
  }
  if (pid_ < 0) return;
  auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(5)) {
    char a[PATH_MAX], b[PATH_MAX];
    if (realpath(a_.c_str(), a) && realpath(b_.c_str(), b)) {
      // The pts names are short enough for a port entry's device field.
      a_ = a;
      b_ = b;
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SocatPtyPair::~SocatPtyPair() { End(); }

void SocatPtyPair::End() {
  // Lets End be called early and again by the destructor. The guard matters because kill with 0 or
  // -1 signals a whole group of processes.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

int SocatPtyPair::OpenModemSide() const {
  // Non-blocking, so reading an empty line returns at once, and O_NOCTTY keeps the pty from
  // becoming the controlling terminal. The caller closes the descriptor.
  int fd = open(b_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

Caught::Caught() {
  // Both callbacks capture `this`, which is why the destructor takes them out again. They lock
  // because worker threads may log while the test reads.
  orba::SetLogSink([this](const char* line) {
    std::lock_guard lock(mutex_);
    std::string s = line;
    lines_.push_back(s.size() > 20 ? s.substr(20) : s);  // "dd.mm.yyyy hh:mm:ss "
  });
  orba::SetErrorBoxPresenter([this](const char* box) {
    std::lock_guard lock(mutex_);
    boxes_.emplace_back(box);
    return 0;
  });
}

Caught::~Caught() {
  orba::SetLogSink(nullptr);
  orba::SetErrorBoxPresenter(nullptr);
}

std::vector<std::string> Caught::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> Caught::boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

PortEntry ComEntry(const std::string& device, const std::string& codename, uint16_t baudRate) {
  // Fields not set below stay zero, which means no parity, one stop bit and no flow control.
  PortEntry e{};
  e.settings.baudRate = baudRate;
  e.settings.dataBits = 8;
  e.settings.usWriteTimeout = 6000;
  e.settings.bXONChar = 0x11;
  e.settings.bXOFFChar = 0x13;
  orba::CopyText(e.device, device);
  orba::CopyText(e.codename, codename);
  return e;
}

// The index comes first in the arguments but last in PortId.
PortId ComPort(uint16_t index, uint16_t profile) { return PortId{PORT_COM, profile, index}; }

StoppedWorkers StopBlockedWorkers(PortId port, size_t bytes) {
  StoppedWorkers result;
  std::string big(bytes, 'x');
  auto writer = orba::StartWorker([&](std::stop_token) {
    // Each worker writes its own fields of `result`, and they are read only after both joins, so
    // no lock is needed.
    result.writeRc = WriteToPort(port, big.data(), static_cast<uint32_t>(big.size()), &result.written);
  });
  auto waiter = orba::StartWorker([&](std::stop_token) {
    result.inputCame = PortLine(port)->WaitForInput(60000);
  });
  // Time for both workers to get stuck; the clock starts only afterwards, so `msToEnd` covers just
  // the stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto stopAt = Clock::now();
  writer.request_stop();
  waiter.request_stop();
  writer.join();
  waiter.join();
  result.msToEnd = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopAt).count();
  return result;
}

// Reads only what is already waiting, and takes all of it, so the result can be longer than
// `want`.
std::string ReadPort(PortId port, size_t want, int ms) {
  std::string got;
  auto start = Clock::now();
  while (got.size() < want && Clock::now() - start < std::chrono::milliseconds(ms)) {
    uint16_t waiting = PortRxCount(port);
    if (waiting == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    std::string buf(waiting, '\0');
    uint32_t n = 0;
    ReadFromPort(port, buf.data(), waiting, &n);
    got.append(buf.data(), n);
  }
  return got;
}

std::string ReadFd(int fd, size_t want, int ms) {
  std::string got;
  auto start = Clock::now();
  while (got.size() < want && Clock::now() - start < std::chrono::milliseconds(ms)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    // Zero bytes end the loop only together with a hang-up; EAGAIN and EINTR just lead to another
    // poll.
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    else if ((n == 0 && (p.revents & POLLHUP)) || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  return got;
}

int Listen(int backlog, uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still 0, so the kernel picks a free one, and getsockname below
  // finds out which.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace porttest
