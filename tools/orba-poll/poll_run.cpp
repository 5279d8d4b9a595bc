#include "poll_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "app/log_file.h"
#include "config/config_store.h"
#include "config/profile.h"
#include "fido/address.h"
#include "mail/add_file.h"
#include "platform/console_loop.h"
#include "platform/debug_mode.h"
#include "platform/fixed_text.h"
#include "platform/log.h"
#include "platform/shutdown_signals.h"
#include "ports/ports.h"
#include "session/console_sessions.h"
#include "session/mailer_commands.h"
#include "session/request_file.h"
#include "session/scheduler.h"
#include "session/session_list.h"

namespace {

constexpr const char* kProfileName = "ORBA.INI";

// What the run watches: the polled entry and the sessions' outcomes.
struct PollState {
  SessionEntry* entry = nullptr;
  bool once = false;
  int sessionsEnded = 0;
  uint32_t lastResult = 0;
  bool interrupted = false;
};

int Unusable(const std::string& text) {
  fprintf(stderr, "orba-poll: %s\n", text.c_str());
  return kPollUnusable;
}

// Every log line goes to standard output and to the log file, whole and in
// order, from whichever thread writes it.
class PollLog {
 public:
  int Open(const char* path) { return path[0] ? file_.Open(path) : 0; }
  void Install() {
    orba::SetLogSink([this](const char* line) {
      std::lock_guard lock(mutex_);
      fprintf(stdout, "%s\n", line);
      fflush(stdout);
      file_.WriteLine(line);
    });
  }
  ~PollLog() { orba::SetLogSink(nullptr); }

 private:
  std::mutex mutex_;
  orba::LogFile file_;
};

bool PollIsOver(const PollState& state, SessionList& list) {
  if (!list.Contains(state.entry)) return true;  // done and removed
  if (state.entry->status == 'A') return false;
  return state.entry->status == 'U' || (state.once && state.sessionsEnded > 0);
}

// Why a queued entry cannot be called, or "" when a port takes it.
std::string WhyNotCallable(const SessionEntry& entry) {
  std::string node = FormatAddress(entry.node.address);
  if (entry.node.phone[0] == '\0') return node + " is not in the nodelist (or has no phone number)";
  PortId port;
  if (FindPortForEntry(entry, time(nullptr), &port)) return "";
  return "no free port of a Modem or ISDN profile serves " + node + " (modem type " +
         std::to_string(entry.node.modemType) + ")";
}

// Puts the files and requests on the entry as Transmit and Request do.
std::string QueueFiles(SessionEntry* entry, const PollArguments& args) {
  const FidoAddress& a = entry->node.address;
  for (const std::string& file : args.files) {
    if (AddFileToEntry(entry, file.c_str(), 0) < 0) return "cannot add " + file + " (the list holds 20 files)";
    WriteLog("Adding %s for %d:%d/%d.%d", file.c_str(), a.zone, a.net, a.node, a.point);
  }
  for (const std::string& name : args.requests) {
    if (AppendRequest(entry, name) < 0) return "cannot request " + name;
    WriteLog("Request %s from %d:%d/%d.%d", name.c_str(), a.zone, a.net, a.node, a.point);
  }
  return "";
}

}  // namespace

int RunPoll(const PollArguments& args) {
  if (access(kProfileName, R_OK) != 0)
    return Unusable(std::string("no profile ") + kProfileName + " in " + args.dir + " (" + strerror(errno) + ")");
  std::string problem;
  if (!ReadConfig(kProfileName, gConfig, true, &problem))
    return Unusable(std::string(kProfileName) + " in " + args.dir + " is not complete: " + problem +
                    " (run orba SETUP there)");
  if (gConfig.comPorts.empty() && gConfig.isdnPorts.empty()) return Unusable("the profile has no ports");

  PollLog log;
  if (int rc = log.Open(gConfig.paths.logFile); rc != 0)
    return Unusable(std::string("cannot open the log file ") + gConfig.paths.logFile + ": " +
                    (rc == EAGAIN ? "another program writes to it" : strerror(rc)));
  log.Install();
  // Nobody is there to answer a box: ErrorBox has logged it, it goes to
  // standard error as one line too, and the run goes on.
  orba::SetErrorBoxPresenter([](const char* box) {
    std::string text = box;
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    fprintf(stderr, "orba-poll: %s\n", text.c_str());
    return static_cast<int>(MBID_ENTER);
  });
  orba::gDebugMode = args.debug;

  orba::ConsoleLoop loop;
  auto sessions = std::make_unique<ConsoleSessions>(loop);
  PollState state;
  state.once = args.once;
  sessions->sessionEnded = [&](uint32_t result, SessionEntry*) {
    ++state.sessionsEnded;
    state.lastResult = result;
    if (PollIsOver(state, sessions->list())) WinPostMsg(nullptr, WM_QUIT, nullptr, nullptr);
  };
  // SIGINT and SIGTERM: every running session (the poll's, and those of
  // other next hops of a scan) is closed as the user closes it, so that its
  // end is logged, the line hung up and what it sent finished before the
  // loop ends.
  loop.WatchDescriptor(orba::ShutdownSignalDescriptor(), [&] {
    if (!orba::TakeShutdownSignals()) return;
    state.interrupted = true;
    WriteLog("orba-poll: interrupted");
    sessions->CloseRunningSessions();
    WinPostMsg(nullptr, WM_QUIT, nullptr, nullptr);
  });

  WriteLog("Start orba-poll %s", args.address.c_str());
  if (args.debug) WriteLog("Running in Debug-Mode");
  OpenPorts();
  // The scan first, so that the polled node's entry carries its mail.
  bool scanned = true;
  if (args.scan) {
    WriteLog("Scanning Netmail-folder...");
    scanned = ScanMsgBase(&sessions->list()) == 1;
    if (!scanned) fprintf(stderr, "orba-poll: the netmail scan stopped early (the log says why)\n");
  }

  QueueRequest request{};
  request.address = ParseAddress(args.address.c_str(), gConfig.mySystem.mainAddress);
  request.status = 'E';
  state.entry = sessions->list().QueueNode(request);
  std::string refusal = QueueFiles(state.entry, args);
  if (refusal.empty()) {
    sessions->list().EntryChanged(state.entry);
    refusal = WhyNotCallable(*state.entry);
  }

  int code = kPollUnusable;
  if (refusal.empty()) {
    loop.Run();
    bool ok = state.sessionsEnded > 0 && (state.lastResult & 0xFFFF) == 100 && !state.interrupted && scanned;
    code = ok ? kPollOk : kPollFailed;
  } else {
    WriteLog("orba-poll: %s", refusal.c_str());
    fprintf(stderr, "orba-poll: %s\n", refusal.c_str());
  }

  orba::RemoveShutdownSignals();
  sessions.reset();  // the list discards what is left
  ClosePorts();
  WriteLog("Exit");
  return code;
}
