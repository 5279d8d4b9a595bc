// VirtualModem: the COM line of a port whose device is "TCP".  It behaves
// towards the dialer and the terminal like a Hayes modem on a serial line:
//
// - command mode: AT command lines are echoed and answered (HayesCommands);
//   ATD<host[:port]> calls over TCP and answers "CONNECT <rate>" (the
//   port's configured rate), "BUSY" when the host refuses, "NO CARRIER"
//   when nothing answers within S7 seconds; any key aborts a dial;
// - online: the bytes go through unchanged both ways; the carrier is up
//   while the call is; when the remote closes, the bytes it sent are still
//   read and then "NO CARRIER" follows;
// - the call drops when DTR drops, on ATH or ATZ, and "+++" between two
//   guard times (S12) returns to command mode with the call held (ATO goes
//   back online).
//
// Writes after the call was lost are taken and dropped, as by a modem that
// has no call to carry them; no write fails because of a hang-up.
//
// The modem's own times (S7's dial wait, S12's guard time) run on the clock
// it is given, so a test moves them itself; a wait for input is real time,
// as on every line.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "com_control.h"
#include "platform/clock.h"
#include "ports/fd_line.h"
#include "ports/hayes_commands.h"
#include "ports/line.h"
#include "tcp_call.h"

namespace orba {

class VirtualModem : public Line, public ComControl {
 public:
  explicit VirtualModem(Clock& clock);
  ~VirtualModem() override;

  int Write(const void* buf, uint32_t count, uint32_t* written) override;
  int Read(void* buf, uint32_t count, uint32_t* read) override;
  uint16_t RxCount() override;
  bool Carrier() override;
  bool WaitForInput(int timeoutMs) override;
  int FlushOutput() override;
  int FlushInput() override;
  uint32_t BitRate() override;

  int SetDtr(bool on) override;
  int ApplySettings(const PortSettings& settings) override;
  int QuerySettings(PortSettings* settings) override;

 private:
  enum class Mode {
    kCommand,
    kDialing,
    kOnline,
    kOnlineCommand,  // after "+++": commands, with the call held
  };

  // Notices what happened since the last look: a dial's outcome, the
  // remote's hang-up, a completed escape.
  void ProgressLocked();
  void FeedLocked(char byte);
  void HandleRequestLocked(const ModemRequest& request);
  void NoteEscapeLocked(const char* bytes, uint32_t count);
  // Ends a call or a dial; "NO CARRIER" follows when `report` is set and
  // there was one.
  void DropCallLocked(bool report);
  void ReplyLocked(ModemResult result);

  Clock& clock_;
  std::mutex mutex_;
  std::condition_variable_any outputReady_;
  HayesCommands commands_;
  std::string output_;  // what the modem itself sends: echo and results
  Mode mode_ = Mode::kCommand;
  std::shared_ptr<FdLine> call_;
  std::shared_ptr<TcpCall> dialing_;
  std::string dialingTo_;  // "host:port" of the call being dialled
  int64_t dialDeadlineMs_ = 0;
  bool dtr_ = true;
  PortSettings settings_{};
  int64_t lastSentMs_ = 0;
  int64_t escapeAtMs_ = 0;
  int escapeCount_ = 0;
};

}  // namespace orba
