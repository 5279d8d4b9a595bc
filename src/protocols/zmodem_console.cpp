#include "protocols/zmodem_console.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/fixed_text.h"
#include "platform/worker.h"

namespace orba {

BatchEnd RunWithCarrierWatch(Line& line, const std::function<BatchEnd()>& engine) {
  std::atomic<bool> finished{false};
  BatchEnd result = BatchEnd::kCarrierLost;
  Worker worker;
  worker.Start([&](std::stop_token) {
    result = engine();
    finished = true;
  });
  for (;;) {
    for (int waited = 0; waited < kCarrierWatchMs && !finished; waited += kStopPollMs)
      (void)InterruptibleSleep(kStopPollMs);  // not a worker: nothing stops it
    if (finished) break;
    if (!line.Carrier()) {
      worker.Stop();
      return BatchEnd::kCarrierLost;
    }
  }
  worker.Join();
  return result;
}

void ConsoleTransferSink::StatusText(int field, const char* text) {
  if (field != kFieldStatus) return;
  // Problems with a file are worth a line without -v too.
  static const char* const kProblems[] = {"Open error", "Error opening", "Timeout", "X/Y-Modem requested",
                                          "ZFERR sent", "File CRC differs", "File is ", "File shrank",
                                          "ZRPOS beyond", "Cancel sent"};
  bool problem = false;
  for (const char* start : kProblems) problem = problem || std::strncmp(text, start, std::strlen(start)) == 0;
  if (verbose_ || problem) std::fprintf(out_, "%s: %s\n", program_.c_str(), text);
}

void ConsoleTransferSink::FileDone(TransferDirection direction) {
  std::fprintf(out_, "%s: %s %s, %u bytes, %u cps\n", program_.c_str(),
               direction == TransferDirection::kSending ? "sent" : "received", area_.lastFile.path, area_.lastFile.size,
               area_.lastFile.cps);
}

void ConsoleTransferSink::Dropped(size_t bytes, DropReason reason) {
  Sum& sum = dropped_[static_cast<int>(reason)];
  sum.bytes += bytes;
  ++sum.places;
}

void ConsoleTransferSink::PrintDamage() const {
  std::string text;
  bool damage = false;
  for (int r = 0; r <= static_cast<int>(DropReason::kWrongFile); ++r) {
    const Sum& sum = dropped_[r];
    if (sum.places == 0) continue;
    damage = damage || static_cast<DropReason>(r) != DropReason::kNoise;
    char part[120];
    FormatText(part, "%s%s %llu bytes in %llu place%s", text.empty() ? "" : ", ",
               DropReasonText(static_cast<DropReason>(r)), static_cast<unsigned long long>(sum.bytes),
               static_cast<unsigned long long>(sum.places), sum.places == 1 ? "" : "s");
    text += part;
  }
  if (!text.empty() && (damage || verbose_)) std::fprintf(out_, "%s: dropped: %s\n", program_.c_str(), text.c_str());
}

}  // namespace orba
