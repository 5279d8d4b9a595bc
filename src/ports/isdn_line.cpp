/*
 * Carries bytes between callers and the two pipes of the shared CAPI state, keeping no state of
 * its own. Each call fetches its pipe anew, and the shared_ptr keeps that pipe alive until the
 * call is done with it. Writing is paced by txPending, which Drain later watches to see whether
 * the data has left; reading lowers rxCount by what it took.
 */
#include "isdn_line.h"

#include <algorithm>
#include <cerrno>

#include "platform/worker.h"
#include "ports/byte_pipe.h"
#include "ports/capi.h"

namespace orba {

int IsdnLine::Write(const void* buf, uint32_t count, uint32_t* written) {
  const auto* bytes = static_cast<const uint8_t*>(buf);
  Clock& clock = *gCapi.clock;
  uint32_t done = 0;
  int rc = 0;
  int64_t lastProgress = clock.NowMs();
  while (done < count) {
    std::shared_ptr<BytePipe> pipe = gCapi.OutboundPipe();
    if (gCapi.b3Connected == 0) {
      rc = ENOTCONN;
      break;
    }
    if (gCapi.b3Disconnected != 0 || pipe == nullptr) {
      rc = EPIPE;
      break;
    }
    // txPending counts every byte the pipe holds, so a chunk within the
    // window never waits inside the pipe.
    size_t pending = gCapi.txPending;
    // With a capacity of 6144 and 6000 pending, 144 bytes may go. The comparison comes first
    // because the unsigned subtraction would wrap if pending exceeded the capacity.
    size_t room = pipe->capacity() > pending ? pipe->capacity() - pending : 0;
    if (room == 0) {
      // The limit counts from the last accepted byte, so a long write may take more than 60 s
      // while it still moves.
      if (clock.NowMs() - lastProgress >= kIsdnWriteTimeoutMs) {
        rc = ETIMEDOUT;
        break;
      }
      if (!clock.SleepMs(kIsdnWindowPollMs)) {
        rc = EINTR;
        break;
      }
      continue;
    }
    size_t chunk = std::min<size_t>(room, count - done);
    size_t n = pipe->Write(bytes + done, chunk, &gCapi.txPending);
    done += static_cast<uint32_t>(n);
    if (n != 0) lastProgress = clock.NowMs();
    // A short count without a stop goes round again, where the connection checks pick the error.
    if (n < chunk && StopRequested()) {
      rc = EINTR;
      break;
    }
  }
  if (written) *written = done;
  return rc;
}

int IsdnLine::Read(void* buf, uint32_t count, uint32_t* read) {
  std::shared_ptr<BytePipe> pipe = gCapi.InboundPipe();
  size_t n = pipe ? pipe->Read(static_cast<uint8_t*>(buf), count) : 0;
  LowerCapiCount(gCapi.rxCount, static_cast<uint16_t>(n));
  if (read) *read = static_cast<uint32_t>(n);
  return 0;
}

uint16_t IsdnLine::RxCount() { return gCapi.rxCount; }

bool IsdnLine::Carrier() {
  if (gCapi.b3Connected == 0) return false;
  if (gCapi.b3Disconnected == 0) return true;
  std::shared_ptr<BytePipe> pipe = gCapi.InboundPipe();
  return pipe != nullptr && !pipe->drained();
}

bool IsdnLine::WaitForInput(int timeoutMs) {
  std::shared_ptr<BytePipe> pipe = gCapi.InboundPipe();
  if (pipe != nullptr && !pipe->drained()) return pipe->WaitForData(timeoutMs);
  (void)InterruptibleSleep(timeoutMs);  // nothing can come; no busy loop for the caller
  return false;
}

void IsdnLine::Drain(int seconds) {
  Clock& clock = *gCapi.clock;
  int64_t start = clock.NowMs();
  // Data may sit in the pipe, in unconfirmed blocks or in queued messages; any of these keeps the
  // wait going.
  auto sending = [] {
    return gCapi.txPending != 0 || gCapi.outstandingBlocks != 0 || CapiQueuedMessages(gCapi.applId, false) > 0;
  };
  while (sending() && gCapi.b3Connected != 0 && gCapi.b3Disconnected == 0 &&
         clock.NowMs() - start < int64_t{seconds} * 1000) {
    if (!clock.SleepMs(kIsdnWindowPollMs)) return;
  }
}

}  // namespace orba
