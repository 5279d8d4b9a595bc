// The byte stream of the ISDN connection as a line: the two pipes and the
// counters of the CAPI state (ports/capi.h).  There is one connection at a
// time, so every registered ISDN port reads and writes the same stream.
//
// A write waits for room in the send window (the outbound pipe, 3 x the
// connection's block length) in polls of 100 ms on gCapi.clock; it ends
// with ENOTCONN before any B3 connection, EPIPE once the connection is
// cleared, ETIMEDOUT when the sender took nothing for 60 s (the far end
// stopped confirming), EINTR when the calling worker is asked to stop.
// Reads never fail.  The carrier is the B3 connection, and after the far
// end cleared it, the bytes it sent before that are still read first.
// Before our own clearing, Drain lets what was written leave the line.
#pragma once

#include <cstdint>

#include "ports/line.h"

namespace orba {

inline constexpr uint32_t kIsdnBitRate = 64000;
inline constexpr int kIsdnWindowPollMs = 100;
inline constexpr int kIsdnWriteTimeoutMs = 60000;

class IsdnLine final : public Line {
 public:
  int Write(const void* buf, uint32_t count, uint32_t* written) override;
  int Read(void* buf, uint32_t count, uint32_t* read) override;
  uint16_t RxCount() override;
  bool Carrier() override;
  bool WaitForInput(int timeoutMs) override;
  // Nothing to discard: the pipes belong to the connection.
  int FlushOutput() override { return 0; }
  int FlushInput() override { return 0; }
  uint32_t BitRate() override { return kIsdnBitRate; }

  // Waits until every written byte has left the line (handed to the
  // module and confirmed), at most `seconds` on gCapi.clock; at once when
  // there is no connection to carry them.
  void Drain(int seconds);
};

}  // namespace orba
