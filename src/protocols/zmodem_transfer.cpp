/*
 * Reports a Zmodem transfer's progress and end to a status sink, and reads frames and sends
 * headers over one shared line. Status texts pass through Show, which formats them into a local
 * buffer first. Speed and time rest on ElapsedSeconds, which drops fractions of a second.
 */
#include "protocols/zmodem_transfer.h"

#include <unistd.h>

#include <cstdarg>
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

ReceiveOutcome TransferWorker::Receive(ZmodemHeader& header, Subpacket* sub, ReceiveMode mode, FrameLimit limit) {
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

int64_t TransferWorker::ElapsedSeconds(int64_t startMs) { return (clock_.NowMs() - startMs) / 1000; }

uint32_t TransferWorker::Cps(uint64_t total, int64_t startMs) {
  int64_t s = ElapsedSeconds(startMs);
  // Under one full second the rate is 0, which avoids a division by zero. 10000 bytes in 2900 ms
  // count as 2 s and give 5000.
  return s > 0 ? static_cast<uint32_t>(total / static_cast<uint64_t>(s)) : 0;
}

void TransferWorker::ShowTimes(int64_t startMs, uint32_t cps) {
  int64_t s = ElapsedSeconds(startMs);
  // Minutes are not folded into hours: 3725 s shows as 62:05.
  Show(kFieldTime, "%02d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
  Show(kFieldCps, "%u", cps);
}

BatchEnd TransferWorker::EndBatch(bool complete) {
  // The carrier is asked only when the batch is incomplete, so a finished batch counts as complete
  // even if the line has since dropped.
  BatchEnd end = complete ? BatchEnd::kComplete : line_.Carrier() ? BatchEnd::kBroken : BatchEnd::kCarrierLost;
  sink_.Done(end == BatchEnd::kComplete ? kTransferResultDone
             : end == BatchEnd::kBroken ? kTransferResultAbort
                                        : kTransferResultCarrierLost);
  return end;
}

void TransferWorker::CloseFile() {
  if (area_.file >= 0) ::close(area_.file);
  // With -1 stored, a repeated call closes nothing.
  area_.file = -1;
}

}  // namespace orba
