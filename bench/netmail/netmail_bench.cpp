// The netmail scan against CrashMail's own scan of the same folder: both
// read every stored message, route it to its next hop and write packets.
// Each side starts from a fresh copy of the folder; the best of RUNS runs
// is taken.  CrashMail's time includes starting the program and reading its
// configuration (a few milliseconds); ours is the scan inside the program.
//
//   netmail_bench [MESSAGES] [NEXT_HOPS] [RUNS]     (10000, 50, 3)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/config_store.h"
#include "mail/netmail_scan.h"
#include "mail/stored_message.h"
#include "platform/fixed_text.h"
#include "platform/log.h"
#include "session/mailer_commands.h"
#include "session/session_list.h"

// Builds one folder of numbered test messages and times two programs on copies of it, one in this
// process and one started as a child. main writes the folder once, then lets OurScan and
// CrashMailScan take turns; each rebuilds its own directory and configuration, stops the clock
// right after the scan and only then checks that the full number of messages went out. A run that
// falls short ends the whole benchmark, so the printed times come from complete scans. OurScan
// works through the global gConfig and the global log sink, and sets both anew in each run.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A full path, because posix_spawn does not search PATH.
constexpr char kCrashMail[] = "/usr/bin/crashmail";
constexpr int kNet = 5000;  // next hops 2:5000/1 ... 2:5000/N

// Message n (from 2) to 2:5000/(n % hops + 1), from 2:240/5, as an editor
// writes it: INTL and MSGID kludges, a few lines of text.
void WriteFolder(const std::string& folder, int messages, int hops) {
  fs::create_directories(folder);
  for (int n = 2; n < messages + 2; ++n) {
    // Spreads the messages evenly over nodes 1 to hops: with 50 hops, message 49 goes to node 50,
    // message 50 to node 1 and message 51 to node 2.
    int node = n % hops + 1;
    StoredHeader h{};
    orba::CopyText(h.fromUserName, "Olga Orba");
    orba::CopyText(h.toUserName, "Sysop " + std::to_string(node));
    orba::CopyText(h.subject, "Benchmark message " + std::to_string(n));
    // The 19 characters and their terminating zero, 20 bytes in all.
    std::memcpy(h.dateTime, "18 Dec 26  09:28:22", 20);
    h.origNet = 240;
    h.origNode = 5;
    h.destNet = kNet;
    h.destNode = static_cast<uint16_t>(node);
    h.attribute = MSG_PRIVATE | MSG_LOCAL;
    char text[400];
    // The text has to stay below 400 bytes: snprintf returns the length it would have needed, and
    // the write below relies on that number.
    int length = std::snprintf(text, sizeof text,
                               "\x01INTL 2:%d/%d 2:240/5\r\x01MSGID: 2:240/5 %08x\rHello Sysop %d,\r\r"
                               "this is benchmark message %d. It has a few lines of text, as netmail does,\r"
                               "so that reading and packing it costs what real mail costs.\r\rOlga\r",
                               kNet, node, n, node, n);
    std::ofstream out(folder + "/" + std::to_string(n) + ".msg", std::ios::binary);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
    // One byte more than snprintf counted, so that the terminating zero is stored too.
    out.write(text, length + 1);
  }
}

double OurScan(const std::string& dir, const std::string& pristine, int messages) {
  fs::remove_all(dir);
  fs::create_directories(dir + "/temp");
  // Without options, copy takes the files directly inside the folder and no subfolders, which is
  // enough for this flat one.
  fs::copy(pristine, dir + "/netmail");
  std::ofstream(dir + "/ROUTE.CFG") << "ACCEPT-FROM 2:240/5\r\nSEND-TO 2:" << kNet << "/*\r\n";
  // gConfig outlives the run, so what the previous run set is dropped first.
  gConfig.Clear();
  gConfig.mySystem.mainAddress = {2, 240, 5, 0};
  orba::CopyText(gConfig.paths.netmailPath, dir + "/netmail/");
  orba::CopyText(gConfig.paths.tempPath, dir + "/temp/");
  orba::CopyText(gConfig.paths.routeFile, dir + "/ROUTE.CFG");
  // The log goes to a file, as the program's does.
  FILE* log = std::fopen((dir + "/ORBA.LOG").c_str(), "a");
  // The sink keeps the bare FILE pointer. It has to be taken out before the file is closed, or a
  // later log line would write to a closed file.
  orba::SetLogSink([log](const char* line) { std::fprintf(log, "%s\r\n", line); });
  double seconds;
  {
    // The inner block ends the list's life while the sink and its log file are still in place.
    SessionList list(nullptr, SessionListHooks{});
    Clock::time_point start = Clock::now();
    int result = ScanMsgBase(&list);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    int packed = 0;
    // Counts the message numbers attached to the files of each session entry. Zero marks an unused
    // slot; it cannot be a message here, as the numbers start at 2.
    for (const auto& entry : list.Entries())
      for (const FileEntry& f : entry->files)
        for (uint16_t m : f.messages) packed += m != 0;
    if (result != 1 || packed != messages) {
      std::fprintf(stderr, "our scan packed %d of %d messages\n", packed, messages);
      std::exit(1);
    }
    // The list's end discards the packets; that is not part of the scan.
  }
  orba::SetLogSink(nullptr);
  std::fclose(log);
  return seconds;
}

double CrashMailScan(const std::string& dir, const std::string& pristine, int messages, int hops) {
  fs::remove_all(dir);
  for (const char* sub : {"in", "out", "tmp", "pkt", "bad"}) fs::create_directories(dir + "/" + sub);
  fs::copy(pristine, dir + "/netmail");
  {
    std::ofstream prefs(dir + "/prefs");
    prefs << "SYSOP \"Olga Orba\"\nLOGFILE \"" << dir << "/log\"\nLOGLEVEL 3\nSTATSFILE \"" << dir << "/stats\"\n"
          << "DEFAULTZONE 2\nINBOUND \"" << dir << "/in\"\nOUTBOUND \"" << dir << "/out\"\nTEMPDIR \"" << dir
          << "/tmp\"\nCREATEPKTDIR \"" << dir << "/pkt\"\nPACKETDIR \"" << dir << "/out\"\nAKA 2:240/5\n";
    for (int node = 1; node <= hops; ++node)
      prefs << "NODE 2:" << kNet << "/" << node << " \"\" \"\" PACKNETMAIL\nROUTE \"2:" << kNet << "/" << node
            << ".*\" \"2:" << kNet << "/" << node << ".0\" 2:240/5\n";
    prefs << "NETMAIL \"NETMAIL\" 2:240/5 MSG \"" << dir << "/netmail\"\nAREA \"BAD\" 2:240/5 MSG \"" << dir
          << "/bad\"\n";
  }
  std::string prefs = dir + "/prefs", out = dir + "/scan.out";
  const char* argv[] = {kCrashMail, "SETTINGS", prefs.c_str(), "SCAN", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes to a file, which is read after the clock has stopped.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Clock::time_point start = Clock::now();
  pid_t pid = 0;
  // Stays -1 if the program cannot be started, so the check below fails in that case as well.
  int status = -1;
  if (posix_spawn(&pid, kCrashMail, &actions, nullptr, const_cast<char**>(argv), environ) == 0)
    waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(out);
  std::string said((std::istreambuf_iterator<char>(in)), {});
  if (status != 0 || said.find(std::to_string(messages) + " messages exported") == std::string::npos) {
    std::fprintf(stderr, "crashmail did not export %d messages:\n%s\n", messages, said.c_str());
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: netmail_bench [MESSAGES] [NEXT_HOPS] [RUNS]   (10000, 50, 3)\n");
    return 0;
  }
  int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
  int hops = argc > 2 ? std::atoi(argv[2]) : 50;
  int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  // atoi turns text that is no number into 0, which these limits refuse. With 65000 messages the
  // highest number is 65001, which still fits the 16-bit message numbers that OurScan counts.
  if (messages < 1 || messages > 65000 || hops < 1 || hops > 1000 || runs < 1) {
    std::fprintf(stderr, "netmail_bench: MESSAGES 1..65000, NEXT_HOPS 1..1000, RUNS 1 or more\n");
    return 2;
  }
  if (access(kCrashMail, X_OK) != 0) {
    std::fprintf(stderr, "netmail_bench: %s is missing (scripts/setup.sh installs it)\n", kCrashMail);
    return 2;
  }
  // An array and not a literal pointer, since mkdtemp writes the chosen name over the X's.
  char pattern[] = "/tmp/orba-netmail-bench-XXXXXX";
  std::string root = mkdtemp(pattern);
  WriteFolder(root + "/pristine", messages, hops);

  // Larger than a real run's time, so the first run replaces it.
  double ours = 1e9, theirs = 1e9;
  for (int run = 0; run < runs; ++run) {
    ours = std::min(ours, OurScan(root + "/orba", root + "/pristine", messages));
    theirs = std::min(theirs, CrashMailScan(root + "/crashmail", root + "/pristine", messages, hops));
  }
  fs::remove_all(root);

  std::printf("%d stored messages for %d next hops, best of %d runs\n", messages, hops, runs);
  std::printf("  orba scan        %8.3f s  %10.0f messages/s\n", ours, messages / ours);
  std::printf("  crashmail SCAN   %8.3f s  %10.0f messages/s\n", theirs, messages / theirs);
  // Times are divided the other way round from speeds: 0.5 s for ours and 1.0 s for theirs gives
  // 2.00.
  std::printf("  ratio orba / crashmail: %.2f (above 1: orba is faster)\n", theirs / ours);
  return 0;
}
