/*
 * Turns SIGTERM and SIGINT into bytes in a pipe. A descriptor of -1 marks the pipe as not open,
 * which makes repeated installs and removals harmless.
 */
#include "platform/shutdown_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace orba {

namespace {

int pipeFds[2] = {-1, -1};

void OnSignal(int) {
  int saved = errno;
  char byte = 1;
  ssize_t ignored = write(pipeFds[1], &byte, 1);
  (void)ignored;
  // The interrupted code may be about to read errno, which write can change.
  errno = saved;
}

void SetHandler(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

void InstallShutdownSignals() {
  if (pipeFds[0] >= 0) return;
  // Non-blocking, so a full pipe cannot hold up the handler and TakeShutdownSignals stops once it
  // is empty.
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  SetHandler(OnSignal);
}

int ShutdownSignalDescriptor() { return pipeFds[0]; }

bool TakeShutdownSignals() {
  if (pipeFds[0] < 0) return false;
  bool came = false;
  char buf[16];
  while (read(pipeFds[0], buf, sizeof buf) > 0) came = true;
  return came;
}

void RemoveShutdownSignals() {
  if (pipeFds[0] < 0) return;
  // Comes before the closes, so that no later signal writes to a closed descriptor.
  SetHandler(SIG_DFL);
  close(pipeFds[0]);
  close(pipeFds[1]);
  pipeFds[0] = pipeFds[1] = -1;
}

}  // namespace orba
