// One QApplication for a test program, and running its loop until a
// condition holds.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

#include "platform/window.h"

inline void EnsureApp() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    WinInitialize(0);
    return a;
  }();
  (void)app;
}

inline bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

inline void RunFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Answers the next modal dialog of kind D (with `title`, when one is given)
// once it runs: the Qt dialogs that the window layer opens with exec().
template <typename D>
void AnswerNextModal(std::function<void(D*)> answer, QString title = {}) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, answer, title] {
    auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
    if (!d || (!title.isEmpty() && d->windowTitle() != title)) return;
    timer->stop();
    timer->deleteLater();
    answer(d);
  });
  timer->start(10);
}
