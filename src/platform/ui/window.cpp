// Window records, classes, creation and destruction, window words,
// relations, placement and texts.
#include "platform/window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/fixed_text.h"
#include "platform/qt_window.h"
#include "window_internal.h"
#include "window_widgets.h"

namespace orba::detail {
namespace {

// What a registered class gives its windows. Creation copies the procedure and the size of the
// words into the record, so a window does not refer back to its class.
struct WindowClass {
  PFNWP proc;
  ULONG style;
  ULONG cbWindowData;
};

// Built on first use, so a class can be registered before main without depending on the order of
// static initialisation.
std::unordered_map<std::string, WindowClass>& Classes() {
  static std::unordered_map<std::string, WindowClass> classes;
  return classes;
}

// Owns the records. A record keeps its address while others come and go, so a pointer from Find
// holds until ForgetRecord erases that window. There is no lock here; other threads ask
// IsLiveHandle.
std::unordered_map<HWND, std::unique_ptr<WindowRecord>>& Records() {
  static std::unordered_map<HWND, std::unique_ptr<WindowRecord>> records;
  return records;
}

// Handles are numbers counted up from here and never reused; the live set
// is what posting threads may look at.
uintptr_t nextHandle = 0x10000;
std::mutex liveMutex;
// Touched only with liveMutex held, and kept in step with Records by NewRecord and ForgetRecord.
std::unordered_set<HWND> liveHandles;

// The property through which WinHandleOf gets from a widget back to its handle.
const char* const kHandleProperty = "orbaHwnd";

// Leaves the widget alone; deleting it is the caller's part. Timers and the parent's list are
// settled first, while the record can still be read, and the erase comes last because it frees
// rec. A second call does nothing.
void ForgetRecord(HWND hwnd) {
  auto& records = Records();
  auto it = records.find(hwnd);
  if (it == records.end()) return;
  WindowRecord* rec = it->second.get();
  StopAllTimers(rec);
  if (WindowRecord* parent = Find(rec->parent)) std::erase(parent->children, hwnd);
  {
    std::lock_guard lock(liveMutex);
    liveHandles.erase(hwnd);
  }
  records.erase(it);
}

// Sends WM_DESTROY to the window and then to its descendants, parent first,
// and forgets their records.
void DestroyTree(HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  // The flag stops a second pass when a WM_DESTROY handler destroys its own window again.
  if (!rec || rec->destroying) return;
  rec->destroying = true;
  Dispatch(hwnd, WM_DESTROY, nullptr, nullptr);
  // The handler may have changed or removed the record, so it is looked up anew. The list is
  // copied because each child takes itself out of it. For P with children A and B, the messages go
  // to P, A, B and the records go in the order A, B, P.
  std::vector<HWND> children = Find(hwnd) ? Find(hwnd)->children : std::vector<HWND>{};
  for (HWND child : children) DestroyTree(child);
  ForgetRecord(hwnd);
}

// Makes the client and ties it to its frame, but sends no WM_CREATE; WinCreateStdWindow does that
// once the handle is passed out. An unknown class gives null before anything is made.
WindowRecord* CreateClient(WindowRecord* frame, const char* className, ULONG style) {
  auto cls = Classes().find(className);
  if (cls == Classes().end()) return nullptr;
  QWidget* widget;
  if (cls->second.style & CS_MDICLIENT)
    widget = new MdiClientWidget();
  else
    widget = new ClientWidget();
  WindowRecord* rec = NewRecord(WindowKind::kClient, className, widget, frame->handle, frame->handle, FID_CLIENT);
  rec->proc = cls->second.proc;
  // There is always room for one pointer, even when the class asks for no words, and all bytes
  // start at zero.
  rec->words.assign(std::max<size_t>(cls->second.cbWindowData, sizeof(void*)), 0);
  frame->client = rec->handle;
  // The frame's widget becomes the client's parent, so deleting the frame deletes the client's
  // widget too.
  if (auto* top = qobject_cast<QMainWindow*>(frame->widget.data()))
    top->setCentralWidget(widget);
  else if (auto* inner = qobject_cast<QMdiSubWindow*>(frame->widget.data()))
    inner->setWidget(widget);
  if (style & WS_DISABLED) widget->setEnabled(false);
  return rec;
}

}  // namespace

// Registers a window; the procedure is left to the caller, and until it is set Dispatch uses the
// default one. The desktop has no record, so a child of it joins no list of children.
WindowRecord* NewRecord(WindowKind kind, const std::string& className, QWidget* widget, HWND parent,
                        HWND owner, USHORT id) {
  auto rec = std::make_unique<WindowRecord>();
  rec->handle = reinterpret_cast<HWND>(nextHandle++);
  rec->kind = kind;
  rec->className = className;
  rec->widget = widget;
  rec->parent = parent;
  rec->owner = owner;
  rec->id = id;
  rec->words.assign(sizeof(void*), 0);
  if (widget) {
    HWND h = rec->handle;
    widget->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(h)));
    // A widget that Qt deletes on its own (with its parent) takes its
    // record along; its procedure is not called any more.
    QObject::connect(widget, &QObject::destroyed, [h] {
      if (WindowRecord* r = Find(h)) {
        // Cleared before DestroyTree, so that whatever runs there meets a record without a widget.
        r->widget = nullptr;
        if (!r->destroying) DestroyTree(h);
      }
    });
  }
  if (WindowRecord* p = Find(parent)) p->children.push_back(rec->handle);
  {
    std::lock_guard lock(liveMutex);
    liveHandles.insert(rec->handle);
  }
  WindowRecord* raw = rec.get();
  Records()[rec->handle] = std::move(rec);
  return raw;
}

WindowRecord* Find(HWND hwnd) {
  auto& records = Records();
  auto it = records.find(hwnd);
  return it == records.end() ? nullptr : it->second.get();
}

// For threads that post: the answer is only a snapshot, and the window may go as soon as the lock
// is released.
bool IsLiveHandle(HWND hwnd) {
  std::lock_guard lock(liveMutex);
  return liveHandles.count(hwnd) != 0;
}

// The children of an MDI area lie in its viewport, so that is the widget to measure and to create
// in. The desktop gives null like an unknown handle, and callers must tell the two apart.
QWidget* ChildArea(HWND parent) {
  WindowRecord* rec = Find(parent);
  if (!rec || !rec->widget) return nullptr;
  if (auto* mdi = qobject_cast<QMdiArea*>(rec->widget.data())) return mdi->viewport();
  return rec->widget;
}

// The height needed to turn positions over, as y counts from the bottom here and from the top in
// Qt. Top-level windows, including dialogs with a parent, are measured against their screen.
int ParentAreaHeight(HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || !rec->widget) return 0;
  if (QWidget* p = rec->widget->parentWidget(); p && !rec->widget->isWindow()) return p->height();
  QScreen* screen = rec->widget->screen() ? rec->widget->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

// Calls the procedure directly, on the caller's thread, and does not touch the record afterwards,
// since the procedure may destroy the window. A handle without a record answers null.
MRESULT Dispatch(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRecord* rec = Find(hwnd);
  if (!rec) return nullptr;
  PFNWP proc = rec->proc ? rec->proc : WinDefWindowProc;
  return proc(hwnd, msg, mp1, mp2);
}

// In a parent 600 high, y = 100 and cy = 200 give a Qt top of 600 - (100 + 200) = 300.
void PlaceWidget(QWidget* w, int parentHeight, LONG x, LONG y, LONG cx, LONG cy) {
  w->setGeometry(x, parentHeight - (y + cy), cx, cy);
}

// A frame decides little itself: closing, commands, menu opening and help are handed to its
// client, and the client's answer is returned.
MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRecord* rec = Find(hwnd);
  if (msg == WM_SYSCOMMAND && SHORT1FROMMP(mp1) == SC_CLOSE && rec) {
    // Closing a frame asks its client to close.  Closing the application's
    // top-level frame asks its client first to save what it keeps.
    if (rec->client && rec->parent == HWND_DESKTOP) WinSendMsg(rec->client, WM_SAVEAPPLICATION, nullptr, nullptr);
    // The client may keep the window open by handling WM_CLOSE itself. Passed on to the default
    // procedure, it ends the application.
    if (rec->client) return WinSendMsg(rec->client, WM_CLOSE, nullptr, nullptr);
    return WinDefWindowProc(hwnd, WM_CLOSE, nullptr, nullptr);
  }
  // Commands of the frame's menu and accelerators are the client's.
  if ((msg == WM_COMMAND || msg == WM_INITMENU || msg == WM_HELP) && rec && rec->client)
    return WinSendMsg(rec->client, msg, mp1, mp2);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Frames and clients report their Qt events as messages.
void FrameClosing(QWidget* frame) {
  // Goes through the record's procedure, so a subclassed frame sees a close from Qt just as one
  // from its system menu.
  if (HWND h = WinHandleOf(frame)) Dispatch(h, WM_SYSCOMMAND, MPFROM2SHORT(SC_CLOSE, 0), MPFROM2SHORT(CMDSRC_OTHER, 0));
}

void ClientResized(QWidget* client, QSize oldSize, QSize newSize) {
  if (HWND h = WinHandleOf(client)) {
    // The first resize has no valid old size and reports 0 by 0: a client first laid out at 640 by
    // 480 gets (0, 0) and (640, 480).
    USHORT ow = oldSize.isValid() ? oldSize.width() : 0;
    USHORT oh = oldSize.isValid() ? oldSize.height() : 0;
    Dispatch(h, WM_SIZE, MPFROM2SHORT(ow, oh), MPFROM2SHORT(newSize.width(), newSize.height()));
  }
}

void WindowActivated(QWidget* w, bool active) {
  HWND h = WinHandleOf(w);
  WindowRecord* rec = Find(h);
  if (!rec) return;
  // The client is told in place of its frame; the second parameter still names the window that was
  // activated.
  HWND target = rec->client ? rec->client : h;
  Dispatch(target, WM_ACTIVATE, MPFROMLONG(active ? 1 : 0), h);
}

}  // namespace orba::detail

using namespace orba::detail;

// Registering a name again replaces the entry for windows created later; existing ones keep the
// procedure they were given.
BOOL WinRegisterClass(HAB, const char* className, PFNWP proc, ULONG classStyle, ULONG cbWindowData) {
  if (!className || !proc) return 0;
  Classes()[className] = {proc, classStyle, cbWindowData};
  return 1;
}

// Takes one of three ways: a frame, a registered class, or else a control. A registered class wins
// over a control of the same name. Only windows of registered classes get WM_CREATE here.
HWND WinCreateWindow(HWND parent, const char* className, const char* text, ULONG style, LONG x, LONG y,
                     LONG cx, LONG cy, HWND owner, HWND, ULONG id, void* ctlData, void*) {
  if (!className) return nullptr;
  if (std::strcmp(className, WC_FRAME) == 0) {
    ULONG flags = ctlData ? *static_cast<ULONG*>(ctlData) : 0;
    // Visibility is held back, so the frame first appears at its final place and size.
    HWND frame = WinCreateStdWindow(parent, style & ~WS_VISIBLE, &flags, nullptr, text, 0, 0, id, nullptr);
    WinSetWindowPos(frame, nullptr, x, y, cx, cy, SWP_MOVE | SWP_SIZE | ((style & WS_VISIBLE) ? SWP_SHOW : 0));
    return frame;
  }
  QWidget* area = ChildArea(parent);
  // No area is right only for the desktop; any other parent without one is gone or has lost its
  // widget.
  if (parent != HWND_DESKTOP && !area) return nullptr;
  auto cls = Classes().find(className);
  WindowRecord* rec;
  if (cls != Classes().end()) {
    QWidget* widget = (cls->second.style & CS_MDICLIENT) ? static_cast<QWidget*>(new MdiClientWidget(area))
                                                          : new ClientWidget(area);
    rec = NewRecord(WindowKind::kClient, className, widget, parent, owner, static_cast<USHORT>(id));
    rec->proc = cls->second.proc;
    rec->words.assign(std::max<size_t>(cls->second.cbWindowData, sizeof(void*)), 0);
    if (text) rec->text = text;
  } else {
    // The class name is the last chance: a name that is no control either makes no window and
    // leaves no record.
    QWidget* widget = CreateControlWidget(className, text, style, ctlData, area);
    if (!widget) return nullptr;
    rec = NewRecord(WindowKind::kControl, className, widget, parent, owner, static_cast<USHORT>(id));
    rec->proc = ControlProc;
    ConnectControl(rec, style);
  }
  HWND h = rec->handle;
  QWidget* w = rec->widget;
  // Placed before WM_CREATE, so the handler already finds the final size.
  PlaceWidget(w, area ? area->height() : ParentAreaHeight(h), x, y, cx, cy);
  if (style & WS_DISABLED) w->setEnabled(false);
  // A nonzero answer to WM_CREATE refuses the window. Its record goes before its widget, so the
  // widget's end finds no record and no WM_DESTROY is sent to it.
  if (rec->kind == WindowKind::kClient && Dispatch(h, WM_CREATE, ctlData, nullptr)) {
    ForgetRecord(h);
    delete w;
    return nullptr;
  }
  // The handler may have destroyed the window, so neither rec nor w is trusted here. Showing comes
  // last, after the window has set itself up.
  if (WindowRecord* r = Find(h); r && r->widget) r->widget->setVisible(style & WS_VISIBLE);
  return h;
}

// The parent decides the kind of frame: inside an MDI area it is an inner frame, anywhere else a
// top-level one recorded under the desktop, whatever parent was passed.
HWND WinCreateStdWindow(HWND parent, ULONG style, ULONG* frameFlags, const char* clientClass,
                        const char* title, ULONG clientStyle, HAB, ULONG id, HWND* client) {
  ULONG flags = frameFlags ? *frameFlags : 0;
  WindowRecord* parentRec = Find(parent);
  auto* mdi = parentRec ? qobject_cast<QMdiArea*>(parentRec->widget.data()) : nullptr;
  QWidget* frameWidget;
  if (mdi) {
    auto* inner = new InnerFrameWidget();
    // Closing only sends a message; the widget must survive it until WinDestroyWindow is called.
    inner->setAttribute(Qt::WA_DeleteOnClose, false);
    // The customize hint turns off Qt's default decorations, so only the parts asked for by the
    // flags appear.
    Qt::WindowFlags wf = Qt::SubWindow | Qt::CustomizeWindowHint;
    if (flags & FCF_TITLEBAR) wf |= Qt::WindowTitleHint;
    if (flags & FCF_SYSMENU) wf |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (flags & FCF_MINBUTTON) wf |= Qt::WindowMinimizeButtonHint;
    if (flags & FCF_MAXBUTTON) wf |= Qt::WindowMaximizeButtonHint;
    inner->setWindowFlags(wf);
    mdi->addSubWindow(inner);
    frameWidget = inner;
  } else {
    frameWidget = new TopFrameWidget();
  }
  if (title) frameWidget->setWindowTitle(orba::FromSystemText(title));
  WindowRecord* frame = NewRecord(WindowKind::kFrame, WC_FRAME, frameWidget, mdi ? parent : HWND_DESKTOP,
                                  nullptr, static_cast<USHORT>(id));
  frame->proc = FrameProc;
  HWND frameHandle = frame->handle;
  // Inner frames get no menu bar, even with the flag set.
  if ((flags & FCF_MENU) && !mdi) AttachMenuBar(frame, id);
  if (clientClass) {
    WindowRecord* c = CreateClient(frame, clientClass, clientStyle);
    if (!c) {
      WinDestroyWindow(frameHandle);
      return nullptr;
    }
    HWND ch = c->handle;
    // Stored before WM_CREATE is sent, so code run by the handler can already use the caller's
    // variable.
    if (client) *client = ch;
    // Here a refused client belongs to a whole frame, so the frame is destroyed and, unlike in
    // WinCreateWindow, the client does get WM_DESTROY.
    if (Dispatch(ch, WM_CREATE, nullptr, nullptr)) {
      WinDestroyWindow(frameHandle);
      if (client) *client = nullptr;
      return nullptr;
    }
  } else if (client) {
    *client = nullptr;
  }
  if (WindowRecord* f = Find(frameHandle); f && f->widget && (style & WS_VISIBLE)) f->widget->show();
  return frameHandle;
}

// Works in two steps: messages and records first, while the widgets still exist, then the widgets.
// Returns 0 for an unknown window or one already being destroyed.
BOOL WinDestroyWindow(HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || rec->destroying) return 0;
  // A handler may delete widgets on its own; these pointers then turn null and are skipped below.
  QPointer<QWidget> top = rec->widget;
  // Widgets of descendants that are not Qt children of this one (none today,
  // but owners are not parents) are collected before the records go.
  std::vector<QPointer<QWidget>> others;
  std::vector<HWND> pending = rec->children;
  while (!pending.empty()) {
    HWND h = pending.back();
    pending.pop_back();
    if (WindowRecord* r = Find(h)) {
      if (r->widget && top && !top->isAncestorOf(r->widget)) others.emplace_back(r->widget);
      pending.insert(pending.end(), r->children.begin(), r->children.end());
    }
  }
  DestroyTree(hwnd);
  auto drop = [](QWidget* w) {
    if (!w) return;
    w->hide();
    // Taken out of its area first, so the area no longer manages a frame that may be deleted only
    // later.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w); sub && sub->mdiArea()) sub->mdiArea()->removeSubWindow(sub);
    // Inside an event handler of the widget itself, deleting it now would
    // pull the ground from under Qt; while the loop runs, delete it later.
    if (QThread::currentThread()->loopLevel() > 0)
      w->deleteLater();
    else
      delete w;
  };
  // These go before the top widget, which takes its own Qt children along.
  for (auto& w : others) drop(w);
  drop(top);
  return 1;
}

BOOL WinIsWindow(HAB, HWND hwnd) { return Find(hwnd) ? 1 : 0; }

// Only WM_CLOSE has an effect; every message is answered with null.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM, MPARAM) {
  switch (msg) {
    case WM_CLOSE:
      // The default answer to a close is to end the application.
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    case WM_SYSCOMMAND:
      return nullptr;
    default:
      return nullptr;
  }
}

// Returns the replaced procedure, which the new one should call for what it does not handle. Where
// none was set it is the default one, so null means only that nothing was replaced.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP proc) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || !proc) return nullptr;
  PFNWP old = rec->proc ? rec->proc : WinDefWindowProc;
  rec->proc = proc;
  return old;
}

namespace {
// One previous procedure for every subclassed inner frame: they are all
// frames of the same kind.
PFNWP innerFramePrevious = nullptr;

MRESULT ClosesApplicationProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_SYSCOMMAND && SHORT1FROMMP(mp1) == SC_CLOSE) {
    HWND top = hwnd;
    // Climbs to the outermost frame: from an inner frame F over the MDI client C to the top frame
    // T, whose parent is the desktop.
    for (WindowRecord* r = Find(top); r && r->parent && r->parent != HWND_DESKTOP; r = Find(top)) top = r->parent;
    // Posted, not sent, so the inner frame finishes its own close first. A frame that is itself
    // the outermost gets no second message.
    if (top != hwnd) WinPostMsg(top, msg, mp1, mp2);
  }
  return innerFramePrevious(hwnd, msg, mp1, mp2);
}
}  // namespace

BOOL SubclassFrameClosesApplication(HWND frame) {
  PFNWP previous = WinSubclassWindow(frame, ClosesApplicationProc);
  if (!previous) return 0;
  // On a frame subclassed twice the previous procedure is this very one; storing it would make it
  // call itself without end.
  if (previous != ClosesApplicationProc) innerFramePrevious = previous;
  return 1;
}

namespace {
// The index counts bytes, and the whole value must lie inside the words. With 8 bytes of words and
// 8-byte pointers, index 0 fits, but index 1 would need 9 bytes and is refused. Copying bytes lets
// the index be unaligned.
template <typename T>
bool WordAccess(HWND hwnd, LONG index, T* value, bool store) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || index < 0 || static_cast<size_t>(index) + sizeof(T) > rec->words.size()) return false;
  if (store)
    std::memcpy(rec->words.data() + index, value, sizeof(T));
  else
    std::memcpy(value, rec->words.data() + index, sizeof(T));
  return true;
}
}  // namespace

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG value) { return WordAccess(hwnd, index, &value, true); }

// An index out of range or an unknown window reads as 0, the same as a stored 0.
ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  ULONG v = 0;
  WordAccess(hwnd, index, &v, false);
  return v;
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, void* p) { return WordAccess(hwnd, index, &p, true); }

void* WinQueryWindowPtr(HWND hwnd, LONG index) {
  void* p = nullptr;
  WordAccess(hwnd, index, &p, false);
  return p;
}

// Looks at direct children only, in the order they were created, so the first of several with one
// id is found.
HWND WinWindowFromID(HWND parent, ULONG id) {
  WindowRecord* rec = Find(parent);
  if (!rec) return nullptr;
  if (id == FID_CLIENT && rec->client) return rec->client;
  for (HWND child : rec->children) {
    WindowRecord* c = Find(child);
    if (c && c->id == id) return child;
  }
  return nullptr;
}

USHORT WinQueryWindowUShortId(HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  return rec ? rec->id : 0;
}

HWND WinQueryWindow(HWND hwnd, LONG relation) {
  WindowRecord* rec = Find(hwnd);
  if (!rec) return nullptr;
  if (relation == QW_PARENT) return rec->parent;
  if (relation == QW_OWNER) return rec->owner;
  return nullptr;
}

// The pointer is into the record and holds only until the window is destroyed.
const char* WinQueryClassName(HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  return rec ? rec->className.c_str() : "";
}

// Parts not selected by a flag are filled from the present geometry. Of the stacking requests only
// HWND_TOP has an effect.
BOOL WinSetWindowPos(HWND hwnd, HWND insertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || !rec->widget) return 0;
  QWidget* w = rec->widget;
  QRect g = w->geometry();
  int parentHeight = ParentAreaHeight(hwnd);
  LONG curX = g.x();
  // The reverse of PlaceWidget: height 600, Qt top 300 and a window 200 high give y = 600 - 500 =
  // 100. Growing it to 250 keeps y at 100 and moves the Qt top to 250.
  LONG curY = parentHeight - (g.y() + g.height());
  LONG newCx = (fl & SWP_SIZE) ? cx : g.width();
  LONG newCy = (fl & SWP_SIZE) ? cy : g.height();
  LONG newX = (fl & SWP_MOVE) ? x : curX;
  // A size change alone keeps the bottom edge where it is, as the origin is
  // at the bottom left.
  LONG newY = (fl & SWP_MOVE) ? y : curY;
  // Back to the normal state before placing, and maximised or minimised only after it, so that the
  // new place is the one the window later returns to.
  if (fl & (SWP_RESTORE | SWP_MAXIMIZE | SWP_MINIMIZE)) w->setWindowState(Qt::WindowNoState);
  if (fl & (SWP_MOVE | SWP_SIZE)) PlaceWidget(w, parentHeight, newX, newY, newCx, newCy);
  if (fl & SWP_MAXIMIZE) w->setWindowState(Qt::WindowMaximized);
  if (fl & SWP_MINIMIZE) w->setWindowState(Qt::WindowMinimized);
  if ((fl & SWP_ZORDER) && insertBehind == HWND_TOP) w->raise();
  if (fl & SWP_SHOW) w->show();
  if (fl & SWP_HIDE) w->hide();
  if (fl & SWP_ACTIVATE) {
    // An MDI area keeps its own active frame, which has to be set through the area.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w); sub && sub->mdiArea())
      sub->mdiArea()->setActiveSubWindow(sub);
    else
      w->activateWindow();
  }
  return 1;
}

BOOL WinQueryWindowPos(HWND hwnd, SWP* swp) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || !rec->widget || !swp) return 0;
  QWidget* w = rec->widget;
  swp->fl = w->isMaximized() ? SWP_MAXIMIZE : w->isMinimized() ? SWP_MINIMIZE : 0;
  // A maximised or minimised window reports the place it returns to, so
  // that a saved place restores to it.
  QRect g = (swp->fl && w->isWindow()) ? w->normalGeometry() : w->geometry();
  swp->cx = g.width();
  swp->cy = g.height();
  swp->x = g.x();
  swp->y = ParentAreaHeight(hwnd) - (g.y() + g.height());
  swp->hwndInsertBehind = nullptr;
  swp->hwnd = hwnd;
  return 1;
}

BOOL WinQueryWindowRect(HWND hwnd, RECTL* rect) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || !rec->widget || !rect) return 0;
  // For an MDI client this is the viewport, the same area its children are placed in.
  QWidget* area = ChildArea(hwnd);
  *rect = {0, 0, area->width(), area->height()};
  return 1;
}

BOOL WinShowWindow(HWND hwnd, BOOL show) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || !rec->widget) return 0;
  rec->widget->setVisible(show != 0);
  return 1;
}

BOOL WinEnableWindow(HWND hwnd, BOOL enable) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || !rec->widget) return 0;
  rec->widget->setEnabled(enable != 0);
  return 1;
}

BOOL WinIsWindowVisible(HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  return rec && rec->widget && rec->widget->isVisible();
}

BOOL WinSetFocus(HWND, HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || !rec->widget) return 0;
  rec->widget->setFocus();
  return 1;
}

BOOL WinSetActiveWindow(HWND desktop, HWND hwnd) {
  // Only the activate flag is passed, so the zeros for place and size are not used.
  return WinSetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_ACTIVATE) && desktop;
}

// Where the text goes depends on the widget. WinQueryWindowText tests the kinds in the same order,
// so what is set on a field, button or label is read back from the same place.
BOOL WinSetWindowText(HWND hwnd, const char* text) {
  WindowRecord* rec = Find(hwnd);
  if (!rec) return 0;
  QWidget* w = rec->widget;
  QString t = orba::FromSystemText(text ? text : "");
  // Client widgets show no text of their own, so it is kept in the record.
  if (!w || rec->kind == WindowKind::kClient) {
    rec->text = text ? text : "";
  } else if (rec->kind == WindowKind::kFrame) {
    w->setWindowTitle(t);
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(t);
  } else if (auto* sc = dynamic_cast<SimpleComboBox*>(w)) {
    sc->edit()->setText(t);
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
    m->setPlainText(t);
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // A list that cannot be edited selects the matching entry; a text it does not have leaves
    // nothing selected.
    if (c->isEditable())
      c->setEditText(t);
    else
      c->setCurrentIndex(c->findText(t));
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(orba::MnemonicToQt(text ? text : ""));
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(orba::MnemonicToQt(text ? text : ""));
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    g->setTitle(orba::MnemonicToQt(text ? text : ""));
  } else {
    w->setWindowTitle(t);
  }
  return 1;
}

LONG WinQueryWindowText(HWND hwnd, LONG size, char* buf) {
  WindowRecord* rec = Find(hwnd);
  if (!buf || size <= 0) return 0;
  // Ended at once, so an unknown window leaves an empty string in the buffer.
  buf[0] = '\0';
  if (!rec) return 0;
  QWidget* w = rec->widget;
  std::string text;
  if (!w || rec->kind == WindowKind::kClient)
    text = rec->text;
  else if (rec->kind == WindowKind::kFrame)
    text = orba::ToSystemText(w->windowTitle());
  else if (auto* e = qobject_cast<QLineEdit*>(w))
    text = orba::ToSystemText(e->text());
  else if (auto* sc = dynamic_cast<SimpleComboBox*>(w))
    text = orba::ToSystemText(sc->edit()->text());
  else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
    text = orba::ToSystemText(m->toPlainText());
  else if (auto* c = qobject_cast<QComboBox*>(w))
    text = orba::ToSystemText(c->currentText());
  else if (auto* b = qobject_cast<QAbstractButton*>(w))
    text = orba::MnemonicFromQt(b->text());
  else if (auto* l = qobject_cast<QLabel*>(w))
    text = orba::MnemonicFromQt(l->text());
  else if (auto* g = qobject_cast<QGroupBox*>(w))
    text = orba::MnemonicFromQt(g->title());
  // The size counts the closing zero: with size 5, "Window" becomes "Wind" and 4 is returned.
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return static_cast<LONG>(n);
}

BOOL WinSetDlgItemText(HWND dlg, ULONG id, const char* text) {
  return WinSetWindowText(WinWindowFromID(dlg, id), text);
}

ULONG WinQueryDlgItemText(HWND dlg, ULONG id, LONG size, char* buf) {
  return static_cast<ULONG>(WinQueryWindowText(WinWindowFromID(dlg, id), size, buf));
}

BOOL WinSetDlgItemShort(HWND dlg, ULONG id, USHORT value, BOOL isSigned) {
  // The longest text, "-32768", takes 7 bytes with its closing zero. Read as signed, 65535 is
  // written as "-1".
  char buf[8];
  if (isSigned)
    orba::FormatText(buf, "%d", static_cast<SHORT>(value));
  else
    orba::FormatText(buf, "%u", value);
  return WinSetDlgItemText(dlg, id, buf);
}

// Takes a decimal number with spaces around it and an optional sign: " -12 " gives -12 when signed
// and fails when unsigned. An empty field or "12a" fails too, and a failure leaves the result
// untouched.
BOOL WinQueryDlgItemShort(HWND dlg, ULONG id, SHORT* result, BOOL isSigned) {
  char buf[32];
  // Checked here because a missing field would otherwise look like an empty one.
  if (!result || !WinWindowFromID(dlg, id)) return 0;
  WinQueryDlgItemText(dlg, id, sizeof buf, buf);
  const char* p = buf;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    if (negative && !isSigned) return 0;
    ++p;
  }
  if (*p < '0' || *p > '9') return 0;
  long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // Stops inside the loop, so a long row of digits cannot overflow.
    if (v > 65535) return 0;
  }
  while (*p == ' ') ++p;
  if (*p) return 0;
  if (negative) v = -v;
  // Signed values run from -32768 to 32767. An unsigned one may reach 65535, which the result
  // holds as -1 until the caller reads it as unsigned.
  if (isSigned ? (v < -32768 || v > 32767) : v > 65535) return 0;
  *result = static_cast<SHORT>(v);
  return 1;
}

MRESULT WinSendDlgItemMsg(HWND dlg, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinSendMsg(WinWindowFromID(dlg, id), msg, mp1, mp2);
}

namespace {
std::function<void()> gBeepHook;
}  // namespace

// The hook replaces the sound; an empty one brings the sound back.
void SetBeepHook(std::function<void()> hook) { gBeepHook = std::move(hook); }

// Tone and length are ignored, and the answer is 0 either way.
ULONG DosBeep(ULONG, ULONG) {
  if (gBeepHook) {
    gBeepHook();
  } else {
    QApplication::beep();
  }
  return 0;
}

QWidget* WinQueryWidget(HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  return rec ? rec->widget.data() : nullptr;
}

// Only a widget given to NewRecord carries the property; an inner part such as a viewport gives
// null.
HWND WinHandleOf(const QWidget* widget) {
  if (!widget) return nullptr;
  QVariant v = widget->property(kHandleProperty);
  if (!v.isValid()) return nullptr;
  HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(v.toULongLong()));
  // A widget waiting for its deletion still has the property after its record has gone, so the
  // handle must be looked up.
  return Find(h) ? h : nullptr;
}
