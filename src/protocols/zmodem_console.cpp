#include "protocols/zmodem_console.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/fixed_text.h"
#include "platform/worker.h"

namespace orba {

BatchEnd RunWithCarrierWatch(Line& line, const std::function<BatchEnd()>& engine) {
  const int finishedFd = eventfd(0, EFD_CLOEXEC);
  std::atomic<bool> finished{false};
  BatchEnd result = BatchEnd::kCarrierLost;
  Worker worker;
  worker.Start([&](std::stop_token) {
    result = engine();
    finished = true;
    uint64_t one = 1;
    (void)!write(finishedFd, &one, sizeof one);
  });
  // On a line over descriptors the watch sleeps until the line shows a
  // hang-up: poll() wakes it when the engine has ended or the other side
  // has gone (a hang-up is reported whatever is asked for; POLLRDHUP adds a
  // socket whose peer stopped writing).  From then on, and on any other
  // line, the carrier is looked at every 500 ms, as the transfer window
  // does, until the bytes still waiting have been read.
  auto* fdLine = dynamic_cast<FdLine*>(&line);
  bool hangUpSeen = fdLine == nullptr;
  while (!finished) {
    pollfd p[2] = {{finishedFd, POLLIN, 0}, {fdLine ? fdLine->readFd() : -1, POLLRDHUP, 0}};
    int n = poll(p, hangUpSeen ? 1 : 2, hangUpSeen ? kCarrierWatchMs : -1);
    if (finished) break;
    if (!hangUpSeen && n > 0 && (p[1].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) hangUpSeen = true;
    if (hangUpSeen && !line.Carrier()) {
      worker.Stop();
      close(finishedFd);
      return BatchEnd::kCarrierLost;
    }
  }
  worker.Join();
  close(finishedFd);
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
