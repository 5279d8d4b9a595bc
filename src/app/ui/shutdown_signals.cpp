/*
 * Turns a caught shutdown signal into an ordinary SC_CLOSE posted to the main frame, by watching
 * the signal descriptor in Qt's event loop.
 */
#include "app/shutdown_signals.h"

#include <QSocketNotifier>

namespace {

QSocketNotifier* notifier = nullptr;

}  // namespace

void WatchShutdownSignals(HWND mainFrame) {
  orba::InstallShutdownSignals();
  if (orba::ShutdownSignalDescriptor() < 0) return;
  // A repeated call replaces the watcher, so one signal posts one close.
  delete notifier;
  notifier = new QSocketNotifier(orba::ShutdownSignalDescriptor(), QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, [mainFrame] {
    if (orba::TakeShutdownSignals())
      WinPostMsg(mainFrame, WM_SYSCOMMAND, MPFROM2SHORT(SC_CLOSE, 0), MPFROM2SHORT(CMDSRC_OTHER, 0));
  });
}

void EndShutdownSignals() {
  delete notifier;
  notifier = nullptr;
  orba::RemoveShutdownSignals();
}
