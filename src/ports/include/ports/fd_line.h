// FdLine: an orba::Line over a pair of file descriptors (one read, one write;
// they may be the same), as the command-line tools use on standard input and
// output, and as the serial port builds on.
//
// Both descriptors are switched to non-blocking for the line's life; their
// old flags come back on destruction.  Every wait is a poll() in slices of
// kStopPollMs, so a stop of the calling worker ends it within ~100 ms.
//
// Carrier: by default "the other side has not hung up": it drops once a
// hang-up or end of file was seen on the read side (or the reader of the
// write side went away) and no byte is left to read.  Subclasses with real
// modem lines override Carrier().
//
// Errors: EINTR when the worker was asked to stop, ETIMEDOUT when a write
// made no progress for the write time-out, EPIPE when the other side hung
// up, else the errno of the failing call.
//
// Threads: one reader (Read, RxCount, WaitForInput, FlushInput) and one
// writer (Write, FlushOutput) may use the line at the same time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ports/line.h"

namespace orba {

class FdLine : public Line {
 public:
  // Takes ownership (closes them on destruction) only when `owns` is true.
  FdLine(int readFd, int writeFd, bool owns = false);
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  int Write(const void* buf, uint32_t count, uint32_t* written) override;
  int Read(void* buf, uint32_t count, uint32_t* read) override;
  uint16_t RxCount() override;
  bool Carrier() override;
  bool WaitForInput(int timeoutMs) override;
  int FlushOutput() override;
  int FlushInput() override;
  uint32_t BitRate() override { return bitRate_.load(); }

  void SetBitRate(uint32_t bitsPerSecond) { bitRate_.store(bitsPerSecond); }
  // A write fails with ETIMEDOUT when no byte could be written for this
  // long; 0 waits for ever (still ending on a stop or a hang-up).
  void SetWriteTimeoutMs(int ms) { writeTimeoutMs_.store(ms); }

  int readFd() const { return readFd_; }
  int writeFd() const { return writeFd_; }
  // True once the other side was seen to hang up.
  bool HungUp() const { return hungUp_.load(); }

 protected:
  // Forgets a seen hang-up (after the line was brought up again).
  void ClearHangUp() { hungUp_.store(false); }

 private:
  // Looks at the read side without waiting: notes a hang-up, and returns the
  // bytes waiting (a pushed-back probe byte included).
  uint32_t ProbeInput();
  uint32_t BytesWaitingLocked();

  const int readFd_;
  const int writeFd_;
  const bool owns_;
  int oldReadFlags_ = -1;
  int oldWriteFlags_ = -1;
  bool readIsTty_ = false;
  bool writeIsTty_ = false;
  bool writeIsSocket_ = false;
  std::atomic<bool> hungUp_{false};
  std::atomic<uint32_t> bitRate_{38400};
  std::atomic<int> writeTimeoutMs_{60000};
  // Guards the read side: a byte read to tell data from end of file is kept
  // here and handed out first.
  std::mutex readMutex_;
  int pendingByte_ = -1;
};

}  // namespace orba
