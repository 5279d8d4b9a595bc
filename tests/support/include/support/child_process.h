// A program a test starts: a peer (socat, ifcico, lrzsz) or one of our own
// tools.  It is ended (SIGKILL, to its whole process group when it leads
// one) and waited for when the object goes.  Only a child that was really
// started is ever signalled: a failed start leaves no pid behind, so no
// test can signal a pid it did not get (kill(-1) would reach every process).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orba::test {

struct ChildOptions {
  // Files for the child's standard input, output and error ("" keeps the
  // test's own).  Peers that outlive a moment should not hold the test's
  // output: ctest waits for whoever has it.
  std::string input, output, errors;
  // Replaces the environment (empty: the test's).
  std::vector<std::string> environment;
  // The child leads a new process group, and every signal goes to all of it
  // (a socat and the programs it starts).
  bool ownGroup = false;
  // The child is sent SIGTERM when the test program dies.
  bool endWithTest = true;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Kill(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;

  // Starts argv[0] (a path, or a name looked up in PATH); false when it
  // could not be started.  A running child of this object is killed first.
  bool Start(const std::vector<std::string>& argv, const ChildOptions& options = {});
  bool Started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Sends `signal` to the child (its group); nothing when none runs.
  void Signal(int signal);
  // Waits up to `timeoutMs` (-1: as long as it takes) for the child's end;
  // its exit status, 128 + the signal that ended it, or -1 when it runs on
  // or never ran.
  int Wait(int timeoutMs = -1);
  // True when the child has ended (it is then waited for).
  bool Ended();
  // SIGKILL and wait; nothing when none runs.
  void Kill();

 private:
  // Reaps the child once it has ended; true when it had.
  bool Reap(bool block);

  pid_t pid_ = -1;
  bool group_ = false;
  int status_ = -1;
};

// Runs a shell command (say, lrzsz's sz or rz) with its standard input and
// output on `device` (a pty) and its errors dropped; false when it could
// not be started.
bool RunOnDevice(ChildProcess& child, const std::string& device, const std::string& command);

// Runs a program to its end; its exit status, or -1 when it did not run.
int RunProgram(const std::vector<std::string>& argv, const ChildOptions& options = {});

}  // namespace orba::test
