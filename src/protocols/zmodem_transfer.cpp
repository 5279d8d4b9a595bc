/*
 * Gives a transfer worker its common steps: receiving frames, sending hex headers, turning
 * progress into text for the sink and closing the batch. The Zmodem sender's states call these
 * between their own steps, sharing area_.file, where -1 means no open file. A stopped batch
 * returns without EndBatch, so it reports no result here.
 */
#include "protocols/zmodem_transfer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "platform/fixed_text.h"

namespace orba {

void TransferWorker::Show(int field, const char* fmt, ...) {
  char text[300];
  va_list args;
  va_start(args, fmt);
  FormatTextV(text, sizeof text, fmt, args);
  va_end(args);
  sink_.StatusText(field, text);
}

void TransferWorker::ShowBlock(const char* what, uint32_t length, uint32_t position) {
  char text[100];
  FormatText(text, "%s (%u/%u)", what, length, position);
  sink_.BlockStatusText(text);
}

ReceiveOutcome TransferWorker::Receive(ZmodemHeader& header, Subpacket* sub, ReceiveMode mode, FrameLimit limit) {
  // Clears the caller's header even for a peek, so DataStep must copy its request before peeking.
  header = ZmodemHeader{};
  return ReceiveFrame(line_, clock_, &header, sub, mode, area_.input, limit, &sink_);
}

void TransferWorker::SendHex(uint8_t type, uint32_t position) {
  SendHeader(line_, ZHEX, MakeHeader(type, position));
}

void TransferWorker::ShowUnexpected(int where, const ZmodemHeader& h) {
  Show(kFieldStatus, "unexpected Header/%d: %d %02x %02x %02x %02x", where, h.type, h.zp[0], h.zp[1],
       h.zp[2], h.zp[3]);
}

uint32_t TransferCps(uint64_t bytes, int64_t elapsedMs) {
  // Zero or negative time counts as 1 ms, avoiding division by zero: 500 bytes then give 500000.
  uint64_t ms = elapsedMs > 0 ? static_cast<uint64_t>(elapsedMs) : 1;
  return static_cast<uint32_t>(std::min<uint64_t>(bytes * 1000 / ms, UINT32_MAX));
}

std::string ElapsedTimeText(int64_t elapsedMs) {
  // Rounds up to whole seconds: 61001 ms becomes 62 s, shown as 01:02.
  int64_t s = elapsedMs > 0 ? (elapsedMs + 999) / 1000 : 0;
  char text[32];
  FormatText(text, "%02d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
  return text;
}

uint32_t TransferWorker::Cps(uint64_t total, int64_t startMs) { return TransferCps(total, clock_.NowMs() - startMs); }

void TransferWorker::ShowTimes(int64_t startMs, uint32_t cps) {
  Show(kFieldTime, "%s", ElapsedTimeText(clock_.NowMs() - startMs).c_str());
  Show(kFieldCps, "%u", cps);
}

BatchEnd TransferWorker::EndBatch(bool complete) {
  // The carrier matters only for an incomplete batch; hanging up after completion still counts as
  // complete.
  BatchEnd end = complete ? BatchEnd::kComplete : line_.Carrier() ? BatchEnd::kBroken : BatchEnd::kCarrierLost;
  sink_.Done(end == BatchEnd::kComplete ? kTransferResultDone
             : end == BatchEnd::kBroken ? kTransferResultAbort
                                        : kTransferResultCarrierLost);
  return end;
}

void TransferWorker::CloseFile() {
  if (area_.file >= 0) ::close(area_.file);
  // Resetting makes a repeated call harmless; FileStep calls this before every offer.
  area_.file = -1;
}

}  // namespace orba
