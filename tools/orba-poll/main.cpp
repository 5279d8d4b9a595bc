// orba-poll: one poll of one node from a script or cron, with orba's
// session engine on the console loop: no window, no Qt, no display.  See
// README.md.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/folder_lock.h"
#include "platform/program_info.h"
#include "platform/shutdown_signals.h"
#include "poll_arguments.h"
#include "poll_run.h"

namespace {

constexpr char kHelp[] =
    "usage: orba-poll [--dir DIR] [--debug] [--once] [--scan] [--request NAME]... ADDRESS [FILE...]\n"
    "       orba-poll --help | --version\n"
    "\n"
    "Polls one node with the session engine of orba, without a window: for\n"
    "scripts and cron. Every log line goes to standard output and to the log file.\n"
    "\n"
    "  --dir DIR       the folder of the profile ORBA.INI (default: the current one)\n"
    "  --debug         write the trace files ORBA_IO.LOG and ZMODEM.LOG in DIR\n"
    "  --once          one call only; otherwise a failed call is dialled again as\n"
    "                  the profile's dial interval and max redial say\n"
    "  --scan          pack the netmail folder first, as Scan MsgBase does, so the\n"
    "                  poll carries the mail an editor wrote (poll the next hop)\n"
    "  --request NAME  a file to request from the node (repeatable)\n"
    "  ADDRESS         zone:net/node[.point], or shorter with the parts of the own\n"
    "                  main address; the node must be in the nodelist\n"
    "  FILE            files to send to the node (at most 20)\n"
    "\n"
    "Exit status: 0 the last session ended OK (and the scan ran to its end), 1 it\n"
    "did not (or the poll was interrupted), 2 bad arguments, an unusable profile, or a node that cannot be\n"
    "called. It cannot run while orba uses the same folder.\n";

}  // namespace

// The steps build on each other: arguments, file checks, change of folder, lock, run. Each failed
// check returns kPollUnusable before a port is opened or a call is made.
int main(int argc, char** argv) {
  if (orba::AnswerHelpOrVersion(argc, argv, "orba-poll", kHelp)) return 0;
  orba::InstallShutdownSignals();  // a signal from now on ends the poll cleanly
  PollArguments args;
  std::string error;
  if (!ParsePollArguments(argc, argv, &args, &error)) {
    // The parser reports -h and --help with an empty error; in that case the usage line is printed
    // alone.
    if (!error.empty()) fprintf(stderr, "orba-poll: %s\n", error.c_str());
    fputs(kPollUsage, stderr);
    return kPollUnusable;
  }
  // Files are named from where orba-poll was started; it then works in DIR.
  for (std::string& file : args.files) {
    // With an error_code the check does not throw: a missing or unreachable file gives false, as a
    // folder does.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
      fprintf(stderr, "orba-poll: %s: not a file that can be sent\n", file.c_str());
      return kPollUnusable;
    }
    // Has to happen before chdir, or a relative name would be looked for in DIR. Started in
    // /home/a, "in/../x.zip" becomes "/home/a/x.zip".
    file = std::filesystem::absolute(file).lexically_normal().string();
  }
  // Any number of requests counts as one file: 19 files and 3 requests make 20 and pass, 20 files
  // and 1 request make 21 and are refused.
  if (args.files.size() + (args.requests.empty() ? 0 : 1) > 20) {
    fprintf(stderr, "orba-poll: at most 20 files can go to a node in one session (a request takes one)\n");
    return kPollUnusable;
  }
  // Comes before the lock and RunPoll because both work on the current folder; RunPoll opens
  // ORBA.INI by its bare name.
  if (chdir(args.dir.c_str()) != 0) {
    fprintf(stderr, "orba-poll: cannot work in %s: %s\n", args.dir.c_str(), strerror(errno));
    return kPollUnusable;
  }
  pid_t holder = 0;
  // EWOULDBLOCK means that another process has the folder; holder then goes into the message.
  if (orba::LockProfileFolder(&holder) == EWOULDBLOCK) {
    fprintf(stderr, "orba-poll: %s\n", orba::AlreadyRunningText(holder).c_str());
    return kPollUnusable;
  }
  return RunPoll(args);
}
