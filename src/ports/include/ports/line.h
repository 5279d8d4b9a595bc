// A line as the protocol engines see it: the port operations of one open
// port, behind an interface so the same engines run on a serial device, the
// virtual modem, an ISDN channel, a pty in a test, or standard input and
// output in the command-line tools.
//
// Threads: one line may be used by two workers at once (a reader and a
// writer, as the dialer does); the implementation makes that safe.  Every
// call that can block returns within about 100 ms of a stop request of the
// calling worker (orba::StopRequested()).
#pragma once

#include <cstdint>

namespace orba {

// Hides secrets in a line's debug trace (ORBA_IO.LOG).  Each record's bytes
// are handed over in the order they went over the line, per direction ('W'
// or 'R'), before they are written to the trace; the mask replaces bytes in
// place and never changes their number.  The line's own bytes are untouched.
class TraceMask {
 public:
  virtual ~TraceMask() = default;
  virtual void Mask(char direction, char* bytes, uint32_t count) = 0;
};

class Line {
 public:
  virtual ~Line() = default;

  // Writes `count` bytes; returns 0 or an errno value.  `written` is set to
  // what was taken, also on failure (stop, time-out, carrier gone).
  virtual int Write(const void* buf, uint32_t count, uint32_t* written) = 0;
  // Reads what has arrived, at most `count` bytes, without waiting; 0 bytes
  // is not an error.  Returns 0 or an errno value.
  virtual int Read(void* buf, uint32_t count, uint32_t* read) = 0;
  // Bytes waiting to be read (capped at 0xFFFF).
  virtual uint16_t RxCount() = 0;
  // True while the carrier is present.
  virtual bool Carrier() = 0;
  // Waits until bytes are waiting (true), or the time is up or the worker is
  // asked to stop (false).  Ends as soon as bytes arrive.
  virtual bool WaitForInput(int timeoutMs) = 0;
  virtual int FlushOutput() = 0;
  virtual int FlushInput() = 0;
  // Bits per second of the line, for time and rate estimates.
  virtual uint32_t BitRate() = 0;
  // Puts `mask` (null: none) over the line's trace from now on; returns once
  // no record is being masked with the one before, so the caller may free
  // it.  A line without a trace has nothing to mask.
  virtual void SetTraceMask(TraceMask* mask) { (void)mask; }
};

}  // namespace orba
