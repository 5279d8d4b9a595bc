/*
 * Loads a CAPI module against settings in a scratch folder, registers applications with it and
 * gathers what it signals into one queue per application id. Messages leave through Put as byte
 * vectors from the request functions, come back when the module signals Collect, and are taken by
 * Next. The queues, the signal count and the module pointer are process-wide and guarded or set
 * outside the fixture's own members, so queues and count outlive a fixture. Peer and ConnectTo
 * supply the two plain TCP ends on loopback.
 */
#include "module_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "platform/fixed_text.h"

namespace capitest {

namespace {

using Clock = std::chrono::steady_clock;

// The collecting signal handler's state: one handler for every registration.
std::mutex collectedMutex;
// Shared by the waiters of every application id, so each waiter rechecks its own queue after a
// wake-up.
std::condition_variable collectedCv;
// References to a map's elements survive later insertions. Next and Quiet rely on this: they keep
// a reference to their queue while the wait lets go of the mutex.
std::map<uint16_t, std::deque<Received>> collected;
int signalCalls = 0;
// The handler is given only an application id, so it reaches the module through this pointer. It
// is set once the load has succeeded.
capi::Module* loadedModule = nullptr;

// Fetches one message per signal. The fetch happens before the lock is taken, so the module is not
// called with the mutex held.
void Collect(uint16_t applId) {
  void* message = nullptr;
  uint16_t rc = loadedModule->apiGetMessage(applId, &message);
  std::lock_guard lock(collectedMutex);
  // Counted before the result is looked at, so a signal that brought no message still shows in
  // SignalCalls.
  ++signalCalls;
  if (rc != 0) return;
  const auto* bytes = static_cast<const uint8_t*>(message);
  Received r;
  // The first two bytes hold the total length, low byte first: 0x13 0x00 copies 19 bytes.
  r.message.assign(bytes, bytes + (bytes[0] | bytes[1] << 8));
  // A data indication carries only the length (offset 10) and the address (offset 12) of its
  // block, so the bytes themselves are copied here.
  if (r.command() == 0x86 && r.subcommand() == 0x02) {
    const auto* data = static_cast<const uint8_t*>(capi::FromFarAddress(Long(r.message, 12)));
    r.data.assign(data, data + Word(r.message, 10));
  }
  collected[applId].push_back(std::move(r));
  collectedCv.notify_all();
}

uint8_t Lo(uint16_t v) { return static_cast<uint8_t>(v); }
uint8_t Hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

// Stops at zero because poll takes a negative timeout as "wait for ever".
int MsLeft(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// Low byte first: 0x34 0x12 reads as 0x1234. A message too short for the field gives 0xFFFF
// instead of a read past its end.
uint16_t Word(const Bytes& message, size_t offset) {
  return offset + 2 <= message.size() ? static_cast<uint16_t>(message[offset] | message[offset + 1] << 8) : 0xFFFF;
}

// Low word first, but a message that is too short gives 0 here, not all ones as in Word.
uint32_t Long(const Bytes& message, size_t offset) {
  return offset + 4 <= message.size() ? uint32_t{Word(message, offset)} | uint32_t{Word(message, offset + 2)} << 16
                                      : 0;
}

std::string Hex(const Bytes& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    // Room for a space, two digits and the terminator.
    char hex[4];
    orba::FormatText(hex, " %02x", b);
    text += hex;
  }
  return text;
}

// The same seed gives the same bytes on each run, so a failure can be repeated.
Bytes RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The variable and both files must be in place before LoadModule, since the module finds its
// settings through them. A failed load leaves its reason in loadError_.
ModuleFixture::ModuleFixture() {
  setenv("ORBA_CAPI_CONFIG", (dir_ + "/capi.conf").c_str(), 1);
  WriteSettings("");
  WriteDirectory("");
  if (capi::LoadModule(&module_, &loadError_)) loadedModule = &module_;
}

ModuleFixture::~ModuleFixture() {
  // Each id is released before its buffer is freed. Id 0 marks a refused or already released
  // registration, where only the buffer is left. The module pointer is cleared last, so a signal
  // during a release still finds the module.
  for (auto& [applId, buffer] : buffers_) {
    if (applId != 0) module_.apiRelease(applId);
    capi::FreeMemory(buffer);
  }
  if (loaded()) capi::FreeModule(&module_);
  loadedModule = nullptr;
}

// Replaces the whole file and puts the trace line back each time, as TraceText depends on it.
void ModuleFixture::WriteSettings(const std::string& lines) {
  std::ofstream(dir_ + "/capi.conf") << "trace = capi.trace\n" << lines;
}

void ModuleFixture::WriteDirectory(const std::string& lines) {
  std::ofstream(dir_ + "/capi.directory") << lines;
}

// A missing or empty trace file gives an empty string.
std::string ModuleFixture::TraceText() const {
  std::ostringstream text;
  text << std::ifstream(dir_ + "/capi.trace").rdbuf();
  return text.str();
}

uint16_t ModuleFixture::Register(uint16_t maxMessages, uint16_t maxConnections, uint16_t maxBlocks,
                                 uint16_t maxBlockLen) {
  void* buffer = capi::AllocMemory(capi::RegistrationBufferSize(maxMessages, maxConnections, maxBlocks, maxBlockLen));
  uint16_t applId = module_.apiRegister(buffer, maxMessages, maxConnections, maxBlocks, maxBlockLen);
  // Recorded even when the registration was refused, so that the destructor frees the buffer.
  buffers_.emplace_back(applId, buffer);
  if (applId != 0) module_.apiSetSignal(applId, Collect);
  return applId;
}

uint16_t ModuleFixture::Release(uint16_t applId) {
  uint16_t rc = module_.apiRelease(applId);
  // The entry stays, with id 0, so the destructor frees the buffer without releasing the id again.
  for (auto& entry : buffers_)
    if (entry.first == applId) entry.first = 0;
  return rc;
}

uint16_t ModuleFixture::Put(uint16_t applId, const Bytes& message) {
  return module_.apiPutMessage(applId, message.data());
}

// Tries at least once. Any result other than "queue full" ends the loop at once, and "queue full"
// is returned if the time runs out.
uint16_t ModuleFixture::PutWhenRoom(uint16_t applId, const Bytes& message) {
  auto end = Clock::now() + std::chrono::seconds(5);
  uint16_t rc;
  while ((rc = Put(applId, message)) == capi::kQueueFull && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return rc;
}

// Takes messages in the order they were collected. Indexing creates the queue, so a test may wait
// before the first message arrives; the wait frees the mutex for Collect.
Received ModuleFixture::Next(uint16_t applId, int ms) {
  std::unique_lock lock(collectedMutex);
  auto& queue = collected[applId];
  if (!collectedCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !queue.empty(); })) return {};
  Received r = std::move(queue.front());
  queue.pop_front();
  return r;
}

// A message already queued makes this false at once. It is not removed, so Next can still fetch
// it.
bool ModuleFixture::Quiet(uint16_t applId, int ms) {
  std::unique_lock lock(collectedMutex);
  auto& queue = collected[applId];
  return !collectedCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !queue.empty(); });
}

int ModuleFixture::SignalCalls() const {
  std::lock_guard lock(collectedMutex);
  return signalCalls;
}

// Port 0 lets the system pick a free port, which getsockname then reads back. If bind or listen
// fails, port_ stays 0.
Peer::Peer() {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listenFd_, 4) != 0) return;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

Peer::~Peer() {
  Close();
  StopListening();
}

bool Peer::Accept(int ms) {
  pollfd p{listenFd_, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return false;
  // The earlier connection is dropped only when a new one is waiting; after a timeout it stays
  // open.
  Close();
  fd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  return fd_ >= 0;
}

// One send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed connection
// return an error instead of raising SIGPIPE.
bool Peer::Send(const Bytes& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Each accepted write restarts the clock, so only a pause of `ms` ends the loop, not the total
// time. Errors count as no progress too. With a limit of 100000 the second write offers at most
// 34464 bytes.
size_t Peer::SendUntilHeldBack(size_t limit, int ms) {
  Bytes chunk(65536, 0x55);
  size_t sent = 0;
  auto lastProgress = Clock::now();
  while (sent < limit && Clock::now() - lastProgress < std::chrono::milliseconds(ms)) {
    ssize_t n = send(fd_, chunk.data(), std::min(chunk.size(), limit - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      lastProgress = Clock::now();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return sent;
}

// One deadline covers the whole read. It never asks for more than is missing, so later bytes stay
// in the socket for the next call.
Bytes Peer::Read(size_t count, int ms) {
  Bytes data;
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (data.size() < count) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, MsLeft(end)) != 1) break;
    uint8_t chunk[4096];
    ssize_t n = recv(fd_, chunk, std::min(sizeof chunk, count - data.size()), 0);
    if (n <= 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  return data;
}

// Data still arriving is read and thrown away, as the end of the stream comes only after it. A
// receive error counts as a hang-up too.
bool Peer::SeesHangUp(int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, MsLeft(end)) != 1) return false;
    uint8_t chunk[4096];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return true;
  }
}

void Peer::Close() {
  if (fd_ >= 0) close(fd_);
  // Lets Close run again, as Accept and the destructor do, without closing a descriptor number
  // that now belongs to something else.
  fd_ = -1;
}

void Peer::StopListening() {
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
}

// The caller owns the descriptor and has to close it.
int ConnectTo(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The length counts the whole message, itself included: 8 header bytes and 9 of parameters make
// 17. The other builders count the same way, so a changed parameter needs a changed length.
Bytes ListenReq(uint16_t a, uint16_t n) {
  return {17, 0, Lo(a), Hi(a), 0x05, 0x00, Lo(n), Hi(n),
          0x00,                    // controller
          0x3F, 0x00, 0x00, 0x00,  // info mask
          0xFF, 0x03,              // EAZ mask
          0x00, 0x00};             // service mask
}

// "123" gives a party number length of 4 and a message of 18 + 4 = 22 bytes. Only the low length
// byte is filled, so at most 236 digits fit.
Bytes ConnectReq(uint16_t a, uint16_t n, const std::string& digits) {
  auto length = static_cast<uint8_t>(1 + digits.size());
  Bytes m{static_cast<uint8_t>(18 + length), 0, Lo(a), Hi(a), 0x02, 0x00, Lo(n), Hi(n),
          0x00,                    // controller
          0x00,                    // B channel
          0x3F, 0x00, 0x00, 0x00,  // info mask
          0x07,                    // outgoing service
          0x00,                    // additional service
          0x30,                    // source EAZ "0"
          length,                  // called party number: 1 + digits
          0x81};                   // type of number and numbering plan
  for (char digit : digits) m.push_back(static_cast<uint8_t>(digit));
  return m;
}

Bytes SelectB2Req(uint16_t a, uint16_t n, uint16_t plci, uint16_t dataLength) {
  return {19, 0, Lo(a), Hi(a), 0x40, 0x00, Lo(n), Hi(n),
          Lo(plci), Hi(plci),
          0x01,                          // B2 protocol
          7,                             // DLPD length
          Lo(dataLength), Hi(dataLength),
          0x03, 0x01,                    // link addresses A and B
          0x08, 0x07,                    // modulo mode, window size
          0x00};                         // XID length
}

Bytes SelectB3Req(uint16_t a, uint16_t n, uint16_t plci) {
  // Twelve bytes are written out here; the resize adds the other thirteen.
  Bytes m{25, 0, Lo(a), Hi(a), 0x80, 0x00, Lo(n), Hi(n), Lo(plci), Hi(plci),
          0x04,   // B3 protocol
          0x00};  // NCPD length
  m.resize(25);   // zeros to the end, counted in the length
  return m;
}

Bytes ConnectB3Req(uint16_t a, uint16_t n, uint16_t plci) {
  return {14, 0, Lo(a), Hi(a), 0x82, 0x00, Lo(n), Hi(n), Lo(plci), Hi(plci), 0x00, 0x00, 0x00, 0x00};
}

// Carries the block's 32-bit address, low byte first, and not its bytes. Length and address sit at
// offsets 10 and 12, where Collect reads them in an indication.
Bytes DataB3Req(uint16_t a, uint16_t n, uint16_t ncci, uint16_t length, uint32_t data, uint8_t block) {
  return {19, 0, Lo(a), Hi(a), 0x86, 0x00, Lo(n), Hi(n),
          Lo(ncci), Hi(ncci),
          Lo(length), Hi(length),
          static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8), static_cast<uint8_t>(data >> 16),
          static_cast<uint8_t>(data >> 24),
          block,
          0x00, 0x00};  // flags
}

Bytes DisconnectB3Req(uint16_t a, uint16_t n, uint16_t ncci) {
  return {11, 0, Lo(a), Hi(a), 0x84, 0x00, Lo(n), Hi(n), Lo(ncci), Hi(ncci), 0x00};
}

Bytes DisconnectReq(uint16_t a, uint16_t n, uint16_t plci) {
  return {11, 0, Lo(a), Hi(a), 0x04, 0x00, Lo(n), Hi(n), Lo(plci), Hi(plci), 0x00};
}

Bytes ConnectResp(uint16_t a, uint16_t n, uint16_t plci, uint8_t reject) {
  return {11, 0, Lo(a), Hi(a), 0x02, 0x03, Lo(n), Hi(n), Lo(plci), Hi(plci), reject};
}

// The caller picks the command; subcommand 0x03 marks a response, where the requests above have
// 0x00.
Bytes IdResp(uint16_t a, uint8_t command, uint16_t n, uint16_t id) {
  return {10, 0, Lo(a), Hi(a), command, 0x03, Lo(n), Hi(n), Lo(id), Hi(id)};
}

Bytes DataB3Resp(uint16_t a, uint16_t n, uint16_t ncci, uint8_t block) {
  return {11, 0, Lo(a), Hi(a), 0x86, 0x03, Lo(n), Hi(n), Lo(ncci), Hi(ncci), block};
}

}  // namespace capitest
