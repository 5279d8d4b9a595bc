// orba-rz [DIR]: receives files with Zmodem over standard input and output
// into DIR (default: the current directory), with the receiver the mailer
// uses: names in upper case, an identical file skipped, a file cut short
// resumed, another file of the same name received under a new name.
// Status goes to standard error; -v shows every protocol step.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/program_info.h"
#include "ports/fd_line.h"
#include "protocols/zmodem_console.h"
#include "protocols/zmodem_receiver.h"

namespace {

constexpr char kHelp[] =
    "usage: orba-rz [-v] [DIR]\n"
    "       orba-rz --help | --version\n"
    "\n"
    "Receives files with Zmodem over standard input and output into DIR (default:\n"
    "the current folder), with the receiver of the orba mailer (as lrzsz's rz):\n"
    "names in upper case, an identical file skipped, a file cut short resumed,\n"
    "another file of the same name received under a new name. Progress goes to\n"
    "standard error.\n"
    "\n"
    "  -v     every protocol step on standard error\n"
    "\n"
    "Exit status: 0 the sender ended the batch, 1 the line dropped or the batch\n"
    "broke off, 2 wrong usage or DIR not a folder.\n";

}  // namespace

int main(int argc, char** argv) {
  if (orba::AnswerHelpOrVersion(argc, argv, "orba-rz", kHelp)) return 0;
  bool verbose = false;
  const char* dirArg = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-v") {
      verbose = true;
    } else if (arg.empty() || arg[0] == '-' || dirArg != nullptr) {
      std::fprintf(stderr, "usage: orba-rz [-v] [DIR]   (orba-rz --help tells more)\n");
      return 2;
    } else {
      dirArg = argv[i];
    }
  }
  std::string dir(dirArg != nullptr ? dirArg : ".");
  struct stat st{};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "orba-rz: %s: not a directory\n", dir.c_str());
    return 2;
  }
  if (dir.back() != '/') dir += '/';

  static uint8_t ring[kInputRingSize];
  TransferArea area{};
  area.input.buffer = ring;
  area.direction = TransferDirection::kReceiving;

  orba::FdLine line(STDIN_FILENO, STDOUT_FILENO);
  orba::Clock& clock = orba::SystemClock();
  orba::ConsoleTransferSink sink(stderr, "orba-rz", area, verbose);
  orba::BatchEnd end =
      orba::RunWithCarrierWatch(line, [&] { return orba::RunZmodemReceiver(line, area, dir, clock, sink); });
  if (area.file >= 0) close(area.file);
  sink.PrintDamage();
  if (end == orba::BatchEnd::kCarrierLost) std::fprintf(stderr, "orba-rz: Carrier lost\n");
  return end == orba::BatchEnd::kComplete ? 0 : 1;
}
