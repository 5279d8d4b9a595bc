// What the handshake worker works on: the received fields of the remote
// (HandshakeWork), where its reports go (HandshakeSink), and the line, clock
// and sink bundled for the engines (HandshakeLink).
//
// Threads: the worker writes HandshakeWork while it runs; its owner reads it
// only after the worker has reported its end and has been joined.  Sink calls
// come from the worker and, for the carrier loss, from the owner's thread, so
// a sink must be safe to call from both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/records.h"
#include "fido/address.h"
#include "platform/clock.h"
#include "ports/line.h"
#include "protocols/yoohoo_packet.h"

// Result codes of the handshake phase.
inline constexpr int HS_OK = 100;
inline constexpr int HS_NO_ANSWER = 101;     // WaZOO: the remote did not answer a YooHoo
inline constexpr int HS_FAILED = 102;        // nothing recognised in time, or EMSI failed
inline constexpr int HS_BAD_PASSWORD = 103;  // the remote's password is not the session password
inline constexpr int HS_ABORTED = 104;       // the handshake was ended from outside
inline constexpr int HS_CARRIER_LOST = 105;
// What an engine returns when its worker was asked to stop (it reports nothing).
inline constexpr int kHandshakeStopped = -1;

// The remote's fields as received, each zero-terminated within its width,
// and the Hello packet (first our own, then the remote's).  Zeroed for every
// handshake.
struct HandshakeWork {
  FidoAddress calledAddress;
  char emsiAddresses[200];
  char emsiPassword[9];
  char emsiLinkCodes[8];
  char emsiCompatibility[40];
  char emsiProductCode[5];
  char emsiMailerName[50];
  char emsiMailerVersion[20];
  char emsiMailerSerial[20];
  char identSysop[40];
  char identSystem[40];
  char identCity[40];
  char identPhone[40];
  char identFlags[30];
  int16_t identBaud;
  HelloPacket hello;
};

namespace orba {

// Our FTSC product code, sent in EMSI and in the Hello packet.
inline constexpr uint8_t kOwnProductCode = 0;

// The session password for `called`: the last entry of gConfig.others (up to
// the first whose net is 0) whose address matches under CompareAddress; empty
// when none matches.
std::string SessionPassword(FidoAddress called);
// ASCII comparison without regard to case.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// Where the handshake reports: status texts for the window's field and the
// two completion reports (EMSI, or the end of the carrier; WaZOO, or the
// detection time-out).  Texts never hold the session password.
class HandshakeSink {
 public:
  virtual ~HandshakeSink() = default;
  virtual void Status(const char* text) = 0;
  virtual void EmsiDone(int result) = 0;
  virtual void WazooDone(int result) = 0;
};

// The engines' view of one handshake.  Reports made after the worker has been
// asked to stop are dropped: a stopped worker reports nothing.
class HandshakeLink {
 public:
  // `comSettings`: the COM port's current line settings, or null for an
  // ISDN channel (8 data bits, no parity, one stop bit).
  HandshakeLink(Line& line, Clock& clock, HandshakeSink& sink, HandshakeWork& work,
                const PortSettings* comSettings);

  Line& line() { return line_; }
  HandshakeWork& work() { return work_; }
  const PortSettings* comSettings() const { return comSettings_; }

  bool Stopped() const;
  int64_t NowMs() { return clock_.NowMs(); }
  [[nodiscard]] bool SleepMs(int ms) { return clock_.SleepMs(ms); }

  void Status(const char* text);
  void EmsiDone(int result);
  void WazooDone(int result);

  void Write(std::string_view bytes);
  void WriteByte(uint8_t byte);
  // Waits until at least `count` bytes are waiting, looking every 200 ms at
  // most; false when `limitMs` ran out first or the worker is stopped.
  [[nodiscard]] bool WaitForBytes(uint32_t count, int64_t limitMs);
  // One byte if one is waiting, else -1.
  int ReadByte();
  // One byte within `limitMs`, else -1.
  int ReadByteWithin(int64_t limitMs);
  // Exactly `count` bytes within `limitMs`; false when they did not come.
  [[nodiscard]] bool ReadExactWithin(void* buf, uint32_t count, int64_t limitMs);

 private:
  Line& line_;
  Clock& clock_;
  HandshakeSink& sink_;
  HandshakeWork& work_;
  const PortSettings* comSettings_;
};

}  // namespace orba
