#include "protocols/zmodem_console.h"

#include <atomic>
#include <cstring>

#include "platform/worker.h"

namespace orba {

BatchEnd RunWithCarrierWatch(Line& line, const std::function<BatchEnd()>& engine) {
  std::atomic<bool> finished{false};
  BatchEnd result = BatchEnd::Stopped;
  std::jthread worker = StartWorker([&](std::stop_token) {
    result = engine();
    finished = true;
  });
  for (;;) {
    for (int waited = 0; waited < kCarrierWatchMs && !finished; waited += kStopPollMs)
      InterruptibleSleep(kStopPollMs);
    if (finished) break;
    if (!line.Carrier()) {
      worker.request_stop();
      worker.join();
      return BatchEnd::Stopped;
    }
  }
  worker.join();
  return result;
}

void ConsoleTransferSink::StatusText(int field, const char* text) {
  if (field != kFieldStatus) return;
  // Problems with a file are worth a line without -v too.
  bool problem = std::strncmp(text, "Open error", 10) == 0 || std::strncmp(text, "Error opening", 13) == 0 ||
                 std::strcmp(text, "Timeout") == 0 || std::strcmp(text, "X/Y-Modem requested") == 0 ||
                 std::strcmp(text, "ZFERR sent") == 0;
  if (verbose_ || problem) std::fprintf(out_, "%s: %s\n", program_.c_str(), text);
}

void ConsoleTransferSink::FileDone(int direction) {
  std::fprintf(out_, "%s: %s %s, %u bytes, %u cps\n", program_.c_str(),
               direction == kFileSent ? "sent" : "received", area_.lastFile.path, area_.lastFile.size,
               area_.lastFile.cps);
}

}  // namespace orba
