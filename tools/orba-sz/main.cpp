// orba-sz FILE...: sends the files with Zmodem over standard input and
// output, with the sender the mailer uses.  --1k keeps blocks to 1024 bytes;
// without it the remote is taken to accept blocks up to 8192 bytes.
// Status goes to standard error; -v shows every protocol step.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fixed_text.h"
#include "platform/program_info.h"
#include "ports/fd_line.h"
#include "protocols/zmodem_console.h"
#include "protocols/zmodem_sender.h"

namespace {

// Turns the command line into a file table and hands it to the Zmodem sender. Every path is
// checked before the line is opened, so a bad argument ends the run with status 2 and nothing
// sent. The table, input ring and transfer area are shared with the sender, and the table is read
// again afterwards to decide the exit status.
constexpr char kHelp[] =
    "usage: orba-sz [--1k] [-v] FILE...\n"
    "       orba-sz --help | --version\n"
    "\n"
    "Sends up to 20 files with Zmodem over standard input and output, with the\n"
    "sender of the orba mailer (as lrzsz's sz). Progress goes to standard error.\n"
    "\n"
    "  --1k   data blocks of at most 1024 bytes (otherwise up to 8192)\n"
    "  -v     every protocol step on standard error\n"
    "\n"
    "Exit status: 0 every file sent, 1 a file not sent or the line dropped,\n"
    "2 wrong usage.\n";

int Usage() {
  std::fprintf(stderr, "usage: orba-sz [--1k] [-v] FILE...   (at most %d files; orba-sz --help tells more)\n",
               kMaxFiles);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (orba::AnswerHelpOrVersion(argc, argv, "orba-sz", kHelp)) return 0;
  bool oneK = false, verbose = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--1k") oneK = true;
    else if (arg == "-v") verbose = true;
    else if (arg == "--") { for (++i; i < argc; ++i) paths.push_back(argv[i]); }
    else if (!arg.empty() && arg[0] == '-') return Usage();
    else paths.push_back(arg);
  }
  if (paths.empty() || paths.size() > static_cast<size_t>(kMaxFiles)) return Usage();

  // Static storage starts zeroed, so an entry the sender never marks is reported as not sent.
  static FileEntry files[kMaxFiles];
  for (size_t i = 0; i < paths.size(); ++i) {
    // A path exactly as long as the array is refused too, leaving room for the terminating null.
    if (paths[i].size() >= sizeof files[i].path) {
      std::fprintf(stderr, "orba-sz: %s: path too long\n", paths[i].c_str());
      return 2;
    }
    orba::CopyText(files[i].path, paths[i]);
    struct stat st{};
    if (stat(paths[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(paths[i].c_str(), R_OK) != 0) {
      std::fprintf(stderr, "orba-sz: %s: not a file that can be read\n", paths[i].c_str());
      return 2;
    }
    files[i].size = static_cast<uint32_t>(st.st_size);
  }
  static uint8_t ring[kInputRingSize];
  TransferArea area{};
  area.fileList = files;
  area.input.buffer = ring;
  area.blockMode = oneK ? 0 : 1;

  orba::FdLine line(STDIN_FILENO, STDOUT_FILENO);
  orba::Clock& clock = orba::SystemClock();
  orba::ConsoleTransferSink sink(stderr, "orba-sz", area, verbose);
  orba::BatchEnd end = orba::RunWithCarrierWatch(line, [&] { return orba::RunZmodemSender(line, area, clock, sink); });
  sink.PrintDamage();
  if (end == orba::BatchEnd::kCarrierLost) std::fprintf(stderr, "orba-sz: Carrier lost\n");
  int unsent = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Any value other than 1 counts as unsent.
    if (files[i].sent != 1) {
      std::fprintf(stderr, "orba-sz: not sent: %s\n", files[i].path);
      ++unsent;
    }
  }
  // Both conditions are needed: a batch that ends as kComplete with one of three files unsent
  // still returns 1.
  return end == orba::BatchEnd::kComplete && unsent == 0 ? 0 : 1;
}
