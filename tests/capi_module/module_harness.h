// What the module tests share: the module loaded by name, a registration
// whose signal handler collects every message, a TCP peer on loopback, the
// settings and directory files in a scratch folder, and the requests and
// responses written out byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capi/capi_client.h"
#include "capi/capi_format.h"
#include "support/temp_dir.h"

namespace capitest {

using Bytes = std::vector<uint8_t>;

uint16_t Word(const Bytes& message, size_t offset);
uint32_t Long(const Bytes& message, size_t offset);
// " 1a 00 01 ...", for failure messages.
std::string Hex(const Bytes& bytes);
Bytes RandomBytes(size_t count, unsigned seed);

// A message as the signal handler fetched it; for a DATA_B3_IND also the
// bytes of its data block, copied before the test answers it.
struct Received {
  Bytes message;
  Bytes data;
  uint8_t command() const { return message.size() >= 8 ? message[4] : 0; }
  uint8_t subcommand() const { return message.size() >= 8 ? message[5] : 0xFF; }
  uint16_t number() const { return Word(message, 6); }
};

// A scratch folder with capi.conf and capi.directory, named to the module by
// ORBA_CAPI_CONFIG; the module loaded by name.
class ModuleFixture {
 public:
  ModuleFixture();
  ~ModuleFixture();
  const std::string& dir() const { return dir_; }
  capi::Module& module() { return module_; }
  bool loaded() const { return module_.handle != nullptr; }
  const std::string& loadError() const { return loadError_; }
  // Writes capi.conf: the trace file "capi.trace" and the lines given.
  void WriteSettings(const std::string& lines);
  void WriteDirectory(const std::string& lines);
  std::string TraceText() const;

  // Registers with a buffer of its own and the collecting handler; 0 when
  // refused.
  uint16_t Register(uint16_t maxMessages, uint16_t maxConnections, uint16_t maxBlocks, uint16_t maxBlockLen);
  uint16_t Release(uint16_t applId);
  uint16_t Put(uint16_t applId, const Bytes& message);
  // Puts, retrying while the queue is full (up to 5 s).
  uint16_t PutWhenRoom(uint16_t applId, const Bytes& message);

  // The next message for applId within `ms`; an empty message when none came.
  Received Next(uint16_t applId, int ms = 5000);
  // True when no message arrives for applId within `ms`.
  bool Quiet(uint16_t applId, int ms);
  // Signal calls so far, for every registration.
  int SignalCalls() const;

 private:
  orba::test::TempDir folder_;
  std::string dir_ = folder_.Path();
  capi::Module module_;
  std::string loadError_;
  std::vector<std::pair<uint16_t, void*>> buffers_;
};

// A TCP listener on 127.0.0.1 that answers calls.
class Peer {
 public:
  Peer();
  ~Peer();
  uint16_t port() const { return port_; }
  // Waits for the next connection; false when none came within `ms`.
  bool Accept(int ms = 5000);
  bool Send(const Bytes& data);
  // Writes without waiting, as a far end that writes faster than the line
  // carries, until the connection takes no more for `ms` (or `limit`
  // bytes went); how many bytes it took.
  size_t SendUntilHeldBack(size_t limit, int ms = 300);
  // Reads until `count` bytes came, the connection closed, or `ms` passed.
  Bytes Read(size_t count, int ms = 5000);
  // True when the far end closed the connection within `ms`.
  bool SeesHangUp(int ms = 5000);
  void Close();
  void StopListening();

 private:
  int listenFd_ = -1;
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A client connection to host 127.0.0.1, port `port`; -1 on failure.
int ConnectTo(uint16_t port);

// The requests and responses, each written out from its table: length,
// application id, command, subcommand, message number, then the parameters.
Bytes ListenReq(uint16_t appl, uint16_t number);
Bytes ConnectReq(uint16_t appl, uint16_t number, const std::string& digits);
Bytes SelectB2Req(uint16_t appl, uint16_t number, uint16_t plci, uint16_t dataLength);
Bytes SelectB3Req(uint16_t appl, uint16_t number, uint16_t plci);
Bytes ConnectB3Req(uint16_t appl, uint16_t number, uint16_t plci);
Bytes DataB3Req(uint16_t appl, uint16_t number, uint16_t ncci, uint16_t length, uint32_t data, uint8_t block);
Bytes DisconnectB3Req(uint16_t appl, uint16_t number, uint16_t ncci);
Bytes DisconnectReq(uint16_t appl, uint16_t number, uint16_t plci);
Bytes ConnectResp(uint16_t appl, uint16_t number, uint16_t plci, uint8_t reject);
// The responses that carry only a PLCI or NCCI (length 10).
Bytes IdResp(uint16_t appl, uint8_t command, uint16_t number, uint16_t id);
Bytes DataB3Resp(uint16_t appl, uint16_t number, uint16_t ncci, uint8_t block);

}  // namespace capitest
