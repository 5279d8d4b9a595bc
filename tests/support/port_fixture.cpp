/*
 * Catches what the program reports and drives ports or descriptors under a time limit. A Caught
 * object puts its own callbacks in place of the log sink and the error box presenter, which are
 * shared by the whole process, and its mutex lets reports come from other threads. The two read
 * helpers poll until enough bytes came or the time ran out, and return what they have either way.
 */
#include "support/port_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/fixed_text.h"
#include "platform/log.h"
#include "platform/worker.h"
#include "ports/ports.h"

namespace orba::test {

using SteadyClock = std::chrono::steady_clock;

long MsSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

Caught::Caught() {
  orba::SetLogSink([this](const char* line) {
    std::lock_guard lock(mutex_);
    std::string s = line;
    // "18.12.2026 09:28:22 " is 20 characters, so the message starts at index 20; a line no longer
    // than that is kept whole.
    lines_.push_back(s.size() > 20 ? s.substr(20) : s);  // "dd.mm.yyyy hh:mm:ss "
  });
  orba::SetErrorBoxPresenter([this](const char* box) {
    std::lock_guard lock(mutex_);
    boxes_.emplace_back(box);
    return 0;
  });
}

Caught::~Caught() {
  // The callbacks hold `this`, so they must be gone before the members are.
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

PortId ComPort(uint16_t index, uint16_t profile) { return PortId{PORT_COM, profile, index}; }

StoppedWorkers StopBlockedWorkers(PortId port, size_t bytes) {
  StoppedWorkers result;
  std::string big(bytes, 'x');
  // Both workers write into locals of this function by reference, so they have to be joined before
  // it returns.
  auto writer = orba::StartWorker([&](std::stop_token) {
    result.writeRc = WriteToPort(port, big.data(), static_cast<uint32_t>(big.size()), &result.written);
  });
  auto waiter = orba::StartWorker([&](std::stop_token) {
    result.inputCame = PortLine(port)->WaitForInput(60000);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto stopAt = SteadyClock::now();
  // Both are asked before either is joined, so the time measured is that of the slower one and not
  // a sum.
  writer.request_stop();
  waiter.request_stop();
  writer.join();
  waiter.join();
  result.msToEnd = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - stopAt).count();
  return result;
}

std::string ReadPort(PortId port, size_t want, int ms) {
  std::string got;
  auto start = SteadyClock::now();
  while (got.size() < want && SteadyClock::now() - start < std::chrono::milliseconds(ms)) {
    uint16_t waiting = PortRxCount(port);
    if (waiting == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // Everything waiting is taken, so the result can be longer than `want`.
    std::string buf(waiting, '\0');
    uint32_t n = 0;
    ReadFromPort(port, buf.data(), waiting, &n);
    got.append(buf.data(), n);
  }
  return got;
}

std::string ReadFd(int fd, size_t want, int ms) {
  std::string got;
  auto start = SteadyClock::now();
  while (got.size() < want && SteadyClock::now() - start < std::chrono::milliseconds(ms)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    // An interrupted or empty read is tried again until the time is up; an end of file with a
    // hang-up, or another error, ends the loop early.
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
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  // The address was bound with port 0, which lets the system choose one; only getsockname tells
  // which.
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace orba::test
