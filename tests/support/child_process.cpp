/*
 * Starts programs with fork and exec and collects their exit status. Start prepares the arguments
 * before the fork and learns through a pipe whether exec worked. Wait, Ended and Kill all lead to
 * Reap, which stores status_ and clears pid_, so a positive pid_ means a child that still has to
 * be reaped. Once it is cleared, Wait just returns the kept status_. RunOnDevice and RunProgram
 * are thin wrappers over Start.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace orba::test {

namespace {

// The result points into `words`, which must outlive it and stay unchanged; exec needs the closing
// null to find the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> p;
  for (std::string& w : words) p.push_back(w.data());
  p.push_back(nullptr);
  return p;
}

// In the child, between fork and exec: only calls that are safe there.
void Redirect(const std::string& path, int fd, int flags) {
  if (path.empty()) return;
  int opened = open(path.c_str(), flags, 0644);
  if (opened < 0) _exit(126);
  dup2(opened, fd);
  // open takes the lowest free number, so if the test runs with `fd` closed, the file may land on
  // `fd` itself and has to stay open.
  if (opened != fd) close(opened);
}

int StatusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  // A child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), group_(other.group_), status_(other.status_) {
  // pid_ alone decides whether a destructor kills, so clearing it hands the child over.
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Kill();
    pid_ = other.pid_;
    group_ = other.group_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const ChildOptions& options) {
  // Kill stores the old child's status, so status_ is reset only after it.
  Kill();
  status_ = -1;
  if (argv.empty()) return false;
  // Everything the child needs is made before the fork.
  std::vector<std::string> args = argv;
  std::vector<char*> argp = Pointers(args);
  std::vector<std::string> env = options.environment;
  std::vector<char*> envp = Pointers(env);
  char** environment = options.environment.empty() ? environ : envp.data();
  // The child reports a failed exec through this pipe; a successful exec
  // closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (pid == 0) {
    close(report[0]);
    if (options.ownGroup) setpgid(0, 0);
    if (options.endWithTest) prctl(PR_SET_PDEATHSIG, SIGTERM);
    Redirect(options.input, 0, O_RDONLY);
    Redirect(options.output, 1, O_WRONLY | O_CREAT | O_TRUNC);
    Redirect(options.errors, 2, O_WRONLY | O_CREAT | O_TRUNC);
    execvpe(argp[0], argp.data(), environment);
    int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  // While the parent held this write end, the read below would never reach end of file after a
  // successful exec.
  close(report[1]);
  // The group exists before anyone signals it, whichever runs first.
  if (options.ownGroup) setpgid(pid, pid);
  pid_ = pid;
  group_ = options.ownGroup;
  int error = 0;
  ssize_t n;
  do {
    n = read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  // Bytes arrive only from a failed exec; Wait then reaps that child, which leaves pid_ at -1 and
  // status_ at 127.
  if (n > 0) {
    Wait();
    return false;
  }
  return true;
}

void ChildProcess::Signal(int signal) {
  if (pid_ <= 0) return;
  kill(group_ ? -pid_ : pid_, signal);
}

bool ChildProcess::Reap(bool block) {
  siginfo_t info{};
  // Seen ended but not yet reaped: its pid (and group id) cannot be taken
  // by another process while the group is ended.
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0) return false;
  // With WNOHANG, waitid also succeeds while the child runs on; si_pid then stays 0.
  if (info.si_pid == 0) return false;
  if (group_) kill(-pid_, SIGKILL);  // what it started may still run
  int raw = 0;
  waitpid(pid_, &raw, 0);
  status_ = StatusOf(raw);
  pid_ = -1;
  return true;
}

int ChildProcess::Wait(int timeoutMs) {
  if (pid_ <= 0) return status_;
  if (timeoutMs < 0) return Reap(true) ? status_ : -1;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Reap comes before the look at the deadline, so a timeout of 0 still checks once.
  while (!Reap(false)) {
    if (pid_ <= 0 || std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

bool ChildProcess::Ended() { return pid_ <= 0 || Reap(false); }

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  Signal(SIGKILL);
  Wait();
}

bool RunOnDevice(ChildProcess& child, const std::string& device, const std::string& command) {
  ChildOptions options;
  options.input = device;
  options.output = device;
  options.errors = "/dev/null";
  return child.Start({"/bin/sh", "-c", command}, options);
}

int RunProgram(const std::vector<std::string>& argv, const ChildOptions& options) {
  ChildProcess child;
  if (!child.Start(argv, options)) return -1;
  return child.Wait();
}

}  // namespace orba::test
