// The template registry, dialog units, the builder of windows from
// templates, and dialogs.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QFontMetrics>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <cstring>
#include <map>

#include "platform/dialog.h"
#include "platform/messaging.h"
#include "platform/qt_window.h"
#include "window_internal.h"
#include "window_widgets.h"

namespace orba::detail {
namespace {

// The map is built at the first call, so a template registered from another file's static
// initialiser finds it ready.
std::map<ULONG, DialogTemplate>& Templates() {
  static std::map<ULONG, DialogTemplate> templates;
  return templates;
}

std::function<void(HWND)> modalHook;

// What a frame adds around its client: title bar and borders.
QSize FrameExtra(QWidget* frame) {
  // The size of an inner window includes its title bar and borders, which show up as widget and
  // layout margins. For other windows Qt's size leaves out the system's frame, so nothing is
  // added.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(frame)) {
    QMargins m = sub->contentsMargins();
    if (sub->layout()) m += sub->layout()->contentsMargins();
    return QSize(m.left() + m.right(), m.top() + m.bottom());
  }
  return QSize(0, 0);
}

// Radio buttons form a group from one that starts a group (or follows a
// control of another kind) to the next such one.
void CreateItems(const DialogTemplate& t, HWND parent, HWND owner) {
  QButtonGroup* group = nullptr;
  bool previousWasRadio = false;
  for (size_t i = 1; i < t.items.size(); ++i) {
    const DialogItem& item = t.items[i];
    ULONG ctlData = item.ctlData;
    HWND h = WinCreateWindow(parent, item.className, item.text, item.style, DialogUnitsToPixelsX(item.x),
                             DialogUnitsToPixelsY(item.y), DialogUnitsToPixelsX(item.cx),
                             DialogUnitsToPixelsY(item.cy), owner, HWND_TOP, item.id, &ctlData, nullptr);
    auto* radio = qobject_cast<QRadioButton*>(WinQueryWidget(h));
    if (radio) {
      // Example: radios A and B, then C with WS_GROUP, give the groups {A, B} and {C}; a push
      // button between A and B would split those too. The radio's parent widget owns the group.
      if (!group || !previousWasRadio || (item.style & WS_GROUP)) {
        group = new QButtonGroup(radio->parentWidget());
        group->setExclusive(true);
      }
      // Auto-exclusion works among all radios of one parent. The button group alone is to decide,
      // so that one parent can hold several independent groups.
      radio->setAutoExclusive(false);
      group->addButton(radio);
    }
    previousWasRadio = radio != nullptr;
  }
}

}  // namespace

// F1 in a dialog asks for the dialog's panel (help.cpp).
void ShowHelpFor(HWND window);

// Dismissing ends a dialog's loop without destroying it; WinDlgBox does that once exec has
// returned. Modal windows without a dialog record are passed over.
void CancelModalDialogs() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    WindowRecord* rec = Find(WinHandleOf(w));
    if (rec && rec->isDialog && w->isVisible() && w->isModal()) WinDismissDlg(rec->handle, DID_CANCEL);
  }
}

}  // namespace orba::detail

using namespace orba::detail;

void RegisterDialogTemplate(ULONG id, const DialogTemplate& tmpl) { Templates()[id] = tmpl; }

// The pointer leads into the map: adding other ids leaves it valid, while registering the same id
// again replaces the items beneath it.
const DialogTemplate* FindDialogTemplate(ULONG id) {
  auto it = Templates().find(id);
  return it == Templates().end() ? nullptr : &it->second;
}

// Multiplying first loses less: with an average width of 7, 10 units give 70 / 4 = 17 pixels, the
// fraction dropped.
LONG DialogUnitsToPixelsX(LONG du) {
  QFontMetrics fm(QApplication::font());
  return du * fm.averageCharWidth() / 4;
}

LONG DialogUnitsToPixelsY(LONG du) {
  QFontMetrics fm(QApplication::font());
  return du * fm.height() / 8;
}

HWND CreateWindowFromTemplate(ULONG id, HWND parent, const char* clientClass) {
  const DialogTemplate* t = FindDialogTemplate(id);
  if (!t || t->items.empty()) return nullptr;
  const DialogItem& f = t->items[0];
  ULONG flags = f.ctlData;
  HWND client = nullptr;
  // The frame is made without WS_VISIBLE, though its client has it, so the window appears only
  // with the last call, when its items are in place.
  HWND frame = WinCreateStdWindow(parent, f.style & ~WS_VISIBLE, &flags, clientClass, f.text, WS_VISIBLE, 0,
                                  f.id, &client);
  if (!frame) return nullptr;
  QWidget* frameWidget = WinQueryWidget(frame);
  QWidget* clientWidget = WinQueryWidget(client);
  LONG cx = DialogUnitsToPixelsX(f.cx);
  LONG cy = DialogUnitsToPixelsY(f.cy);
  // The client gets the template's size, the frame is widened around it.
  clientWidget->resize(cx, cy);
  // An area for inner windows lays out its viewport only when shown; the
  // items are placed from the viewport's bottom, so it needs its size now.
  if (auto* area = qobject_cast<QMdiArea*>(clientWidget)) area->viewport()->resize(cx, cy);
  QSize extra = FrameExtra(frameWidget);
  CreateItems(*t, client, client);
  // A 400 x 300 client with margins of 4 left, right and bottom and 24 on top gives a 408 x 328
  // frame.
  WinSetWindowPos(frame, HWND_TOP, DialogUnitsToPixelsX(f.x), DialogUnitsToPixelsY(f.y), cx + extra.width(),
                  cy + extra.height(), SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_SHOW);
  return frame;
}

HWND WinLoadDlg(HWND parent, HWND owner, PFNWP dlgProc, HAB, ULONG id, void* createParams) {
  const DialogTemplate* t = FindDialogTemplate(id);
  if (!t || t->items.empty() || !dlgProc) return nullptr;
  const DialogItem& f = t->items[0];
  LONG cx = DialogUnitsToPixelsX(f.cx);
  LONG cy = DialogUnitsToPixelsY(f.cy);
  QWidget* widget;
  bool embedded = parent && parent != HWND_DESKTOP;
  if (embedded) {
    QWidget* area = ChildArea(parent);
    if (!area) return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(area);
    widget = new QWidget(tabs ? nullptr : area);
    widget->resize(cx, cy);
    if (tabs) tabs->addTab(widget, orba::MnemonicToQt(f.text ? f.text : ""));
  } else {
    QWidget* ownerWidget = WinQueryWidget(owner);
    auto* d = new DialogFrameWidget(ownerWidget ? ownerWidget->window() : nullptr);
    d->setWindowTitle(orba::FromSystemText(f.text ? f.text : ""));
    d->resize(cx, cy);
    widget = d;
  }
  WindowRecord* rec = NewRecord(WindowKind::kFrame, WC_FRAME, widget, embedded ? parent : HWND_DESKTOP, owner,
                                static_cast<USHORT>(f.id));
  rec->isDialog = true;
  rec->proc = dlgProc;
  rec->words.assign(16, 0);
  HWND dlg = rec->handle;
  if (!embedded) {
    // A page gets no shortcut: Qt treats two F1 shortcuts active in one window as ambiguous and
    // activates neither. ShowHelpFor finds the page from the focus.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), widget);
    QObject::connect(help, &QShortcut::activated, [dlg] { ShowHelpFor(dlg); });
  }
  CreateItems(*t, dlg, dlg);
  Dispatch(dlg, WM_INITDLG, nullptr, createParams);
  // dlgProc may have dismissed or destroyed the dialog during WM_INITDLG, so the record is looked
  // up again and a dismissed dialog stays hidden.
  if (WindowRecord* r = Find(dlg); r && r->widget && (f.style & WS_VISIBLE) && !r->dismissed) r->widget->show();
  return dlg;
}

ULONG WinProcessDlg(HWND dlg) {
  WindowRecord* rec = Find(dlg);
  if (!rec || !rec->isDialog) return DID_ERROR;
  auto* d = qobject_cast<QDialog*>(rec->widget.data());
  // A dialog dismissed during WM_INITDLG does not run; its stored result is returned at once. A
  // page is no QDialog and does not run either.
  if (!rec->dismissed && d) {
    // Queued before exec, which blocks, and fired from inside its loop. With d as context the
    // timer dies with the dialog.
    if (modalHook) QTimer::singleShot(0, d, [dlg] {
        if (modalHook && Find(dlg)) modalHook(dlg);
      });
    d->exec();
  }
  // The dialog may have been destroyed while its loop ran, so the old pointer is not used; a
  // missing record gives DID_ERROR.
  rec = Find(dlg);
  return rec ? rec->dialogResult : DID_ERROR;
}

ULONG WinDlgBox(HWND parent, HWND owner, PFNWP dlgProc, HAB module, ULONG id, void* createParams) {
  HWND dlg = WinLoadDlg(parent, owner, dlgProc, module, id, createParams);
  if (!dlg) return DID_ERROR;
  ULONG result = WinProcessDlg(dlg);
  WinDestroyWindow(dlg);
  return result;
}

// The result goes into the record, where WinProcessDlg reads it; the 0 given to done is not used.
// The window itself remains until WinDestroyWindow.
BOOL WinDismissDlg(HWND dlg, ULONG result) {
  WindowRecord* rec = Find(dlg);
  if (!rec || !rec->isDialog) return 0;
  rec->dismissed = true;
  rec->dialogResult = result;
  if (auto* d = qobject_cast<QDialog*>(rec->widget.data()))
    d->done(0);
  else if (rec->widget)
    rec->widget->hide();
  return 1;
}

// Closing runs in steps: SC_CLOSE sends WM_CLOSE, which sends WM_COMMAND with DID_CANCEL, which
// dismisses. The steps go through WinSendMsg, so the dialog's own procedure can act on each first,
// for example to refuse closing.
MRESULT WinDefDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND:
      WinDismissDlg(dlg, SHORT1FROMMP(mp1));
      return nullptr;
    case WM_SYSCOMMAND:
      if (SHORT1FROMMP(mp1) == SC_CLOSE) return WinSendMsg(dlg, WM_CLOSE, nullptr, nullptr);
      return nullptr;
    case WM_CLOSE:
      return WinSendMsg(dlg, WM_COMMAND, MPFROM2SHORT(DID_CANCEL, 0), MPFROM2SHORT(CMDSRC_OTHER, 0));
    default:
      return WinDefWindowProc(dlg, msg, mp1, mp2);
  }
}

void SetModalDialogHook(std::function<void(HWND)> hook) { modalHook = std::move(hook); }
