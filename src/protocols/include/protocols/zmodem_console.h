// Running a Zmodem worker without a window, as the command-line tools do:
// the worker runs on its own thread while the caller watches the carrier,
// as the transfer window does, and stops the worker when it drops.  Status
// goes to a stdio stream.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "ports/fd_line.h"
#include "protocols/zmodem_transfer.h"

namespace orba {

inline constexpr int kCarrierWatchMs = 500;

// Runs `engine` on a worker; returns its result, or BatchEnd::kCarrierLost
// when the carrier dropped first (the worker was then stopped and joined).
// The program goes on as soon as the engine ends.  On an FdLine the watch
// costs nothing while the line is up (it waits for the engine's end or the
// line's hang-up); elsewhere it looks at the carrier every 500 ms.
BatchEnd RunWithCarrierWatch(Line& line, const std::function<BatchEnd()>& engine);

// Prints a line per completed file ("<program>: <name> <size> bytes, <cps>
// cps"), and with `verbose` every protocol step, to `out`.  What was dropped
// on the line is added up; PrintDamage gives the sums, one line:
// "<program>: dropped: bad CRC 5400 bytes in 3 places, noise 3 bytes in 1 place".
class ConsoleTransferSink : public TransferSink {
 public:
  ConsoleTransferSink(FILE* out, std::string program, const TransferArea& area, bool verbose)
      : out_(out), program_(std::move(program)), area_(area), verbose_(verbose) {}
  void StatusText(int field, const char* text) override;
  void Progress(uint32_t, uint32_t) override {}
  void FileDone(TransferDirection direction) override;
  void Done(int) override {}
  void Dropped(size_t bytes, DropReason reason) override;
  // Prints the sums when anything but noise was dropped, or, with
  // `verbose`, anything at all.
  void PrintDamage() const;

 private:
  struct Sum {
    uint64_t bytes = 0;
    uint64_t places = 0;
  };
  FILE* out_;
  std::string program_;
  const TransferArea& area_;
  bool verbose_;
  Sum dropped_[static_cast<int>(DropReason::kWrongFile) + 1];
};

}  // namespace orba
