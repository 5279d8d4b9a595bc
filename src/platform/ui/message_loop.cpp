// The message backend over Qt's event loop: posting, sending across
// threads, WM_QUIT, and window timers.  Design: README.md in this folder.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <memory>

#include "main_thread.h"
#include "platform/log.h"
#include "platform/messaging.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "platform/worker.h"
#include "window_internal.h"

namespace orba::detail {
namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::User + 1);

// One posted message, or one call handed to the main thread.
class MessageEvent : public QEvent {
 public:
  MessageEvent(HWND h, ULONG m, MPARAM p1, MPARAM p2) : QEvent(kMessageEvent), hwnd(h), msg(m), mp1(p1), mp2(p2) {}
  explicit MessageEvent(std::function<void()> c) : QEvent(kMessageEvent), call(std::move(c)) {}
  HWND hwnd = nullptr;
  ULONG msg = 0;
  MPARAM mp1 = nullptr;
  MPARAM mp2 = nullptr;
  std::function<void()> call;
};

// WM_QUIT ends the message loop of WinRunMessageLoop; one that arrives
// before that loop runs (say during a modal dialog at start-up) makes it end
// at once.  Modal dialogs, boxes and file dialogs that run meanwhile are
// cancelled, all of them however they are stacked, so that the program can
// end.
QEventLoop* mainLoop = nullptr;
bool quitPending = false;
bool ending = false;
int quitCode = 0;

void Quit(int code) {
  quitPending = true;
  ending = true;
  quitCode = code;
  if (mainLoop) mainLoop->exit(code);
  CancelModalDialogs();
  CloseMessageBoxes();
  CloseFileDialogs();
}

// Lives on the main thread and receives every posted message.  Qt keeps
// posted events of one receiver in the order they were posted, so messages
// from one thread arrive in the order that thread posted them.
class Dispatcher : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kMessageEvent) return QObject::event(e);
    auto* m = static_cast<MessageEvent*>(e);
    if (m->call) {
      m->call();
    } else if (m->msg == WM_QUIT) {
      Quit(static_cast<int>(LONGFROMMP(m->mp1)));
    } else {
      Dispatch(m->hwnd, m->msg, m->mp1, m->mp2);  // a window gone since is skipped
    }
    return true;
  }
};

Dispatcher* dispatcher = nullptr;

bool OnMainThread() { return QCoreApplication::instance() && QThread::currentThread() == qApp->thread(); }

class QtBackend : public MessageBackend {
 public:
  BOOL Post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override {
    if (msg != WM_QUIT && !IsLiveHandle(hwnd)) return 0;
    QCoreApplication::postEvent(dispatcher, new MessageEvent(hwnd, msg, mp1, mp2));
    return 1;
  }
  MRESULT Send(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override {
    if (OnMainThread()) return Dispatch(hwnd, msg, mp1, mp2);
    if (!IsLiveHandle(hwnd)) return nullptr;
    return reinterpret_cast<MRESULT>(
        CallOnMainThread([=] { return reinterpret_cast<intptr_t>(Dispatch(hwnd, msg, mp1, mp2)); }));
  }
  ULONG StartTimer(HWND hwnd, ULONG id, ULONG ms) override;
  BOOL StopTimer(HWND hwnd, ULONG id) override;
};

QtBackend backend;

// Timers are keyed by window and id; a timer belongs to its window record
// and goes with it.
void TimerFired(HWND hwnd, ULONG id) { Dispatch(hwnd, WM_TIMER, MPFROMLONG(id), nullptr); }

}  // namespace

void InstallBackend() {
  if (!dispatcher) dispatcher = new Dispatcher;
  SetMessageBackend(&backend);
}

void RemoveBackend() {
  SetMessageBackend(nullptr);
  delete dispatcher;
  dispatcher = nullptr;
}

// A timer may be stopped from its own WM_TIMER, so it is deleted later.
void DropTimer(QTimer* timer) {
  timer->stop();
  timer->disconnect();
  timer->deleteLater();
}

bool Ending() { return ending; }

void StopAllTimers(WindowRecord* rec) {
  for (auto& [id, timer] : rec->timers) DropTimer(timer);
  rec->timers.clear();
}

}  // namespace orba::detail

namespace orba {

intptr_t CallOnMainThread(std::function<intptr_t()> fn) {
  using namespace detail;
  if (OnMainThread()) return fn();
  if (!dispatcher) return 0;
  return CallOnLoopThread(
      [](std::function<void()> call) { QCoreApplication::postEvent(dispatcher, new MessageEvent(std::move(call))); },
      std::move(fn));
}

}  // namespace orba

using namespace orba::detail;

HAB WinInitialize(ULONG) {
  InstallBackend();
  ending = false;
  qApp->setQuitOnLastWindowClosed(false);
  InstallErrorBoxPresenter(nullptr);
  return 1;
}

BOOL WinTerminate(HAB) {
  orba::SetErrorBoxPresenter(nullptr);
  RemoveBackend();
  return 1;
}

int WinRunMessageLoop() {
  if (!quitPending) {
    QEventLoop loop;
    mainLoop = &loop;
    loop.exec();
    mainLoop = nullptr;
  }
  quitPending = false;
  return quitCode;
}

namespace orba::detail {
namespace {

ULONG QtBackend::StartTimer(HWND hwnd, ULONG id, ULONG ms) {
  WindowRecord* rec = Find(hwnd);
  if (!rec) return 0;
  QTimer*& timer = rec->timers[id];
  if (!timer) {
    timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [hwnd, id] { TimerFired(hwnd, id); });
  }
  timer->start(static_cast<int>(ms));
  return id;
}

BOOL QtBackend::StopTimer(HWND hwnd, ULONG id) {
  WindowRecord* rec = Find(hwnd);
  if (!rec) return 0;
  auto it = rec->timers.find(id);
  if (it == rec->timers.end()) return 0;
  DropTimer(it->second);
  rec->timers.erase(it);
  return 1;
}

}  // namespace
}  // namespace orba::detail
