#include "app/shutdown_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

// The handler only writes a byte into a pipe; the main thread reads it
// through its event loop, where closing the window is safe.
int pipeFds[2] = {-1, -1};
QSocketNotifier* notifier = nullptr;

void OnSignal(int) {
  int saved = errno;
  char byte = 1;
  ssize_t ignored = write(pipeFds[1], &byte, 1);
  (void)ignored;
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
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  SetHandler(OnSignal);
}

void WatchShutdownSignals(HWND mainFrame) {
  InstallShutdownSignals();
  if (pipeFds[0] < 0) return;
  delete notifier;
  notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, [mainFrame] {
    char buf[16];
    while (read(pipeFds[0], buf, sizeof buf) > 0) {
    }
    WinPostMsg(mainFrame, WM_SYSCOMMAND, MPFROM2SHORT(SC_CLOSE, 0), MPFROM2SHORT(CMDSRC_OTHER, 0));
  });
}

void RemoveShutdownSignals() {
  if (pipeFds[0] < 0) return;
  SetHandler(SIG_DFL);
  delete notifier;
  notifier = nullptr;
  close(pipeFds[0]);
  close(pipeFds[1]);
  pipeFds[0] = pipeFds[1] = -1;
}
