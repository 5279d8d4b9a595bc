// Helpers of the tests that use ports: the log and error boxes caught, COM
// entries made up, workers blocked on a port, reading what a port or a
// descriptor receives, a listener on loopback.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "config/records.h"
#include "fido/port_id.h"

namespace orba::test {

// Catches log lines and error boxes while it lives.
class Caught {
 public:
  Caught();
  ~Caught();
  std::vector<std::string> lines() const;  // without their time stamps
  std::vector<std::string> boxes() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_, boxes_;
};

// A COM entry with the settings a configuration load gives it.
PortEntry ComEntry(const std::string& device, const std::string& codename,
                   uint16_t baudRate = 38400);
PortId ComPort(uint16_t index, uint16_t profile = 0);

// Two workers blocked on a port nobody reads: one writing `bytes` bytes,
// one waiting for input.  Both are asked to stop after half a second.
struct StoppedWorkers {
  int writeRc = -1;
  uint32_t written = 0;
  bool inputCame = true;
  long msToEnd = -1;  // from the stop request until both had ended
};
StoppedWorkers StopBlockedWorkers(PortId port, size_t bytes);

// Milliseconds since `start`.
long MsSince(std::chrono::steady_clock::time_point start);

// Reads from the port until `want` bytes came or `ms` passed.
std::string ReadPort(PortId port, size_t want, int ms = 3000);
// Reads from a file descriptor likewise.
std::string ReadFd(int fd, size_t want, int ms = 3000);

// A listening socket on 127.0.0.1 with an ephemeral port (into *port);
// -1 when it cannot be made.
int Listen(int backlog, uint16_t* port);

}  // namespace orba::test
