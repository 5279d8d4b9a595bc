// The session controller: leads one call through its phases (dial,
// handshake, send, receive), logs each step and the session-end line, hands
// the result to the session list and starts the launch program.
//
// The Session window owns one controller (its SessionBlock lives inside)
// and forwards every message of its client to Handle().  What the
// controller needs of the window system and the port layer comes through
// SessionServices, so tests can drive it with phase windows of their own.
// Main thread only; the phase windows' workers work in their own part of
// the block, which the controller writes before a phase starts and reads
// after the phase has reported its end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "fido/session_records.h"
#include "platform/pm_types.h"

enum class PhaseKind {
  kDial,       // template 300, class "Dial"
  kHandshake,  // template 300, class "Handshake"
  kZmodem,     // template 200, class "Zmodem"
};

struct PhaseWindow {
  HWND frame;
  HWND client;
};

// Ids of the Session window's fields.
inline constexpr int kFieldAddress = 401;
inline constexpr int kFieldPhone = 402;
inline constexpr int kFieldSysop = 403;
inline constexpr int kFieldSystem = 404;
inline constexpr int kFieldCity = 405;

struct SessionServices {
  // Builds a phase window inside the Session client, at (2, 40) dialog
  // units from its lower left corner, on top.  A window that cannot be
  // built (frame 0) ends the session as that phase's failure.
  std::function<PhaseWindow(PhaseKind)> buildPhase;
  std::function<void(HWND frame)> destroyWindow;
  // Destroys the Session frame itself (the user closed it).
  std::function<void()> destroySessionFrame;
  std::function<void(bool visible)> showClient;
  std::function<void(int id, const std::string& text)> setField;
  std::function<void(const PortId&)> flushOutput;
  std::function<void(const PortId&)> flushInput;
  std::function<void(const PortId&)> hangUp;
  // The one-second pause between sending and receiving.
  std::function<void(int ms)> wait;
  std::function<int64_t()> now;
  // Starts the launch program; 0 or the error code.
  std::function<int(const char* program, const char* arguments)> launch;
};

// Fills in what touches the line and the system: the flushes and the
// hang-up through the port layer, the pause as a stoppable sleep, the
// launch program.
void FillLineServices(SessionServices* services);

class SessionController {
 public:
  // `self` is the Session client: phase failures are posted there.
  SessionController(HWND self, SessionServices services);
  // Destroys the phase window that is still running, if any.
  ~SessionController();
  SessionController(const SessionController&) = delete;
  SessionController& operator=(const SessionController&) = delete;

  // A message of the Session client; returns its result.
  MRESULT Handle(ULONG msg, MPARAM mp1, MPARAM mp2);

  SessionBlock& Block() { return block_; }

 private:
  void Start(SessionEntry* entry);
  void DialDone(uint16_t result);
  void HandshakeDone(uint16_t result);
  void SendDone(uint16_t result);
  void ReceiveDone(uint16_t result);
  void FileDone();
  void End(uint32_t result, uint32_t extra);
  void Close();

  bool BuildPhase(PhaseKind kind, uint16_t phaseCode);
  void OpenPhase(PhaseKind kind, uint16_t phaseCode, const char* logLine, ULONG startMessage, void* area);
  void ClosePhase();
  void PostEnd(uint16_t reason, uint16_t phase);
  void Launch();
  int64_t Now() const;

  HWND self_;
  SessionServices services_;
  SessionBlock block_{};
  HWND phaseClient_ = nullptr;
  bool ended_ = false;
};

// The remote's address text of the " Remote=" line: the main address and,
// when there are further addresses, " aka" and each of them.
std::string RemoteAddressText(const HandshakeResult& remote);
