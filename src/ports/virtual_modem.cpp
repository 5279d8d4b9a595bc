#include "virtual_modem.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/log.h"
#include "platform/worker.h"

namespace orba {

VirtualModem::VirtualModem(Clock& clock) : clock_(clock) {
  settings_.baudRate = 38400;
  settings_.dataBits = 8;
}

VirtualModem::~VirtualModem() {
  std::lock_guard lock(mutex_);
  DropCallLocked(false);
}

void VirtualModem::ReplyLocked(ModemResult result) {
  output_ += commands_.Result(result, settings_.baudRate);
  outputReady_.notify_all();
}

void VirtualModem::DropCallLocked(bool report) {
  bool hadCall = mode_ != Mode::kCommand;
  if (dialing_) {
    dialing_->Cancel();
    dialing_.reset();
  }
  if (call_) {
    // A writer blocked on the socket in another thread returns at once.
    shutdown(call_->readFd(), SHUT_RDWR);
    call_.reset();
  }
  mode_ = Mode::kCommand;
  escapeCount_ = 0;
  if (report && hadCall) ReplyLocked(ModemResult::kNoCarrier);
}

void VirtualModem::ProgressLocked() {
  const int64_t now = clock_.NowMs();
  if (mode_ == Mode::kDialing) {
    int fd = -1;
    std::string reason;
    TcpCall::Outcome outcome = dialing_->Poll(&fd, &reason);
    if (outcome == TcpCall::Outcome::kPending) {
      // S7 counts from the dial: the name's look-up, then the connecting.
      if (now < dialDeadlineMs_) return;
      outcome = TcpCall::Outcome::kFailed;
      reason = dialingTo_ + ": no answer in time";
    }
    dialing_->Cancel();
    dialing_.reset();
    mode_ = Mode::kCommand;
    if (outcome == TcpCall::Outcome::kConnected) {
      call_ = std::make_shared<FdLine>(fd, fd, true);
      call_->SetBitRate(settings_.baudRate);
      call_->SetWriteTimeoutMs(WriteTimeoutMs(settings_));
      mode_ = Mode::kOnline;
      lastSentMs_ = now;
      ReplyLocked(ModemResult::kConnect);
    } else {
      WriteLog("Virtual modem: %s", reason.c_str());
      ReplyLocked(outcome == TcpCall::Outcome::kRefused ? ModemResult::kBusy
                                                        : ModemResult::kNoCarrier);
    }
    return;
  }
  if (!call_) return;
  // Online, the remote's last bytes are read before the carrier drops; in
  // command mode with the call held, nothing is read, so its end counts.
  bool carrier = call_->Carrier();
  if (!carrier || (mode_ == Mode::kOnlineCommand && call_->HungUp())) {
    DropCallLocked(true);
    return;
  }
  if (mode_ == Mode::kOnline && escapeCount_ == 3 && now - escapeAtMs_ >= commands_.GuardTimeMs()) {
    escapeCount_ = 0;
    mode_ = Mode::kOnlineCommand;
    ReplyLocked(ModemResult::kOk);
  }
}

void VirtualModem::NoteEscapeLocked(const char* bytes, uint32_t count) {
  const int64_t now = clock_.NowMs();
  bool silenceBefore = now - lastSentMs_ >= commands_.GuardTimeMs();
  lastSentMs_ = now;
  // An escape is three escape characters alone between two silences: a
  // longer write cannot be, nor be part of, one.
  if (count > 3) {
    escapeCount_ = 0;
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    bool starts = escapeCount_ == 0 && silenceBefore;
    if (bytes[i] == commands_.EscapeChar() && (starts || (escapeCount_ > 0 && escapeCount_ < 3))) {
      ++escapeCount_;
      escapeAtMs_ = now;
    } else {
      escapeCount_ = 0;
    }
    silenceBefore = false;
  }
}

void VirtualModem::FeedLocked(char byte) {
  if (mode_ == Mode::kDialing) {
    // A key pressed while dialling aborts the call, as on a real modem; the
    // line feed of a CR LF line end does not count.
    if (byte == '\n') return;
    DropCallLocked(true);
    return;
  }
  ModemRequest request;
  if (commands_.Feed(byte, output_, &request)) HandleRequestLocked(request);
  outputReady_.notify_all();
}

void VirtualModem::HandleRequestLocked(const ModemRequest& request) {
  if (request.hangUp) DropCallLocked(false);
  if (request.goOnline) {
    if (call_) {
      mode_ = Mode::kOnline;
      lastSentMs_ = clock_.NowMs();
      ReplyLocked(ModemResult::kConnect);
    } else {
      ReplyLocked(ModemResult::kNoCarrier);
    }
  }
  if (!request.dial) return;
  if (call_) {
    ReplyLocked(ModemResult::kError);  // one call at a time
  } else if (request.dialParse == DialParse::kPhoneNumber) {
    WriteLog("Virtual modem: \"%s\" is a phone number, not a host to call over TCP",
             request.dialText.c_str());
    ReplyLocked(ModemResult::kNoCarrier);
  } else {
    dialing_ = TcpCall::Start(request.target);
    dialingTo_ = request.target.host + ":" + std::to_string(request.target.port);
    dialDeadlineMs_ = clock_.NowMs() + commands_.DialWaitMs();
    mode_ = Mode::kDialing;
  }
}

int VirtualModem::Write(const void* buf, uint32_t count, uint32_t* written) {
  const auto* bytes = static_cast<const char*>(buf);
  std::shared_ptr<FdLine> call;
  {
    std::lock_guard lock(mutex_);
    ProgressLocked();
    if (mode_ != Mode::kOnline) {
      // With DTR down the modem does not listen to its port.
      if (dtr_)
        for (uint32_t i = 0; i < count; ++i) FeedLocked(bytes[i]);
      if (written) *written = count;
      return 0;
    }
    call = call_;
    NoteEscapeLocked(bytes, count);
  }
  uint32_t done = 0;
  int rc = call->Write(bytes, count, &done);
  if (rc == EPIPE) {
    done = count;  // the call is gone; the modem reports that by NO CARRIER
    rc = 0;
  }
  if (written) *written = done;
  return rc;
}

int VirtualModem::Read(void* buf, uint32_t count, uint32_t* read) {
  auto* bytes = static_cast<char*>(buf);
  uint32_t done = 0;
  std::shared_ptr<FdLine> call;
  {
    std::lock_guard lock(mutex_);
    ProgressLocked();
    done = static_cast<uint32_t>(std::min<size_t>(count, output_.size()));
    memcpy(bytes, output_.data(), done);
    output_.erase(0, done);
    if (mode_ == Mode::kOnline) call = call_;
  }
  if (call && done < count) {
    uint32_t n = 0;
    call->Read(bytes + done, count - done, &n);  // a failure shows as the carrier's loss
    done += n;
  }
  if (read) *read = done;
  return 0;
}

uint16_t VirtualModem::RxCount() {
  std::lock_guard lock(mutex_);
  ProgressLocked();
  size_t n = output_.size() + (mode_ == Mode::kOnline ? call_->RxCount() : 0);
  return static_cast<uint16_t>(std::min<size_t>(n, 0xFFFF));
}

bool VirtualModem::Carrier() {
  std::lock_guard lock(mutex_);
  ProgressLocked();
  return call_ != nullptr;
}

bool VirtualModem::WaitForInput(int timeoutMs) {
  using SteadyClock = std::chrono::steady_clock;
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::shared_ptr<FdLine> call;
    int slice = 0;
    {
      std::unique_lock lock(mutex_);
      ProgressLocked();
      if (!output_.empty()) return true;
      if (mode_ == Mode::kOnline) call = call_;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0 || StopRequested()) return false;
      slice = std::min<int>(static_cast<int>(left.count()), kStopPollMs);
      if (!call) {
        // Woken at once by the modem's own output; a dial is looked at
        // every slice.
        outputReady_.wait_for(lock, CurrentStopToken(), std::chrono::milliseconds(slice),
                              [this] { return !output_.empty(); });
        continue;
      }
    }
    if (call->WaitForInput(slice)) return true;
  }
}

int VirtualModem::FlushOutput() { return 0; }  // bytes handed to TCP are gone

int VirtualModem::FlushInput() {
  std::shared_ptr<FdLine> call;
  {
    std::lock_guard lock(mutex_);
    output_.clear();
    call = call_;
  }
  return call ? call->FlushInput() : 0;
}

uint32_t VirtualModem::BitRate() {
  std::lock_guard lock(mutex_);
  return settings_.baudRate;
}

int VirtualModem::SetDtr(bool on) {
  std::lock_guard lock(mutex_);
  if (dtr_ && !on) DropCallLocked(true);
  dtr_ = on;
  return 0;
}

int VirtualModem::ApplySettings(const PortSettings& settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
  settings_.fbTimeout &= ~kHardwareBufferingBits;  // no hardware to buffer
  if (call_) {
    call_->SetBitRate(settings_.baudRate);
    call_->SetWriteTimeoutMs(WriteTimeoutMs(settings_));
  }
  return 0;
}

int VirtualModem::QuerySettings(PortSettings* settings) {
  std::lock_guard lock(mutex_);
  *settings = settings_;
  return 0;
}

}  // namespace orba
