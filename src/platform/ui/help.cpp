// The help manager over a QTextBrowser.
#include "platform/help.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "platform/messaging.h"
#include "platform/qt_window.h"
#include "window_internal.h"

namespace orba::detail {
namespace {

// Kept in Instances under the handle of its help window, which owns the browser. The frame and
// activeWindow handles may outlive their windows.
struct HelpInstance {
  QString library;
  std::vector<HelpTableEntry> table;
  HWND frame = nullptr;
  HWND activeWindow = nullptr;
  QTextBrowser* browser = nullptr;
  // Set by Show alone, also when the panel was missing.
  std::string shown;
};

std::map<HWND, HelpInstance>& Instances() {
  static std::map<HWND, HelpInstance> instances;
  return instances;
}

// The instance that F1 and the help buttons of boxes and dialogs use: the
// one associated with a frame last.
HWND current = nullptr;

HelpInstance* Instance(HWND help) {
  auto it = Instances().find(help);
  return it == Instances().end() ? nullptr : &it->second;
}

// A missing file gives an empty string, which Show turns into its message that there is no help.
QString ReadPanel(const HelpInstance& h, const QString& name) {
  QFile f(h.library + "/" + name + ".html");
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// The dot does not match line ends, so a title must stand on one line; otherwise the result is
// empty.
QString TitleOf(const QString& html) {
  static const QRegularExpression re("<title>(.*?)</title>", QRegularExpression::CaseInsensitiveOption);
  auto m = re.match(html);
  return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// Panels by id, in id order.
std::vector<std::pair<int, QString>> PanelList(const HelpInstance& h) {
  std::vector<std::pair<int, QString>> panels;
  for (const QString& file : QDir(h.library).entryList({"*.html"}, QDir::Files)) {
    bool ok = false;
    // 800.html gives 800; usinghelp.html is no number and is left out. The file is read by that
    // number, so names must carry no leading zeros.
    int id = QFileInfo(file).completeBaseName().toInt(&ok);
    if (ok) panels.emplace_back(id, TitleOf(ReadPanel(h, QString::number(id))));
  }
  std::sort(panels.begin(), panels.end());
  return panels;
}

void Show(HelpInstance& h, const std::string& page, const QString& html) {
  h.shown = page;
  h.browser->setHtml(html.isEmpty() ? QString("<p>No help is available for this item.</p>") : html);
  QWidget* window = h.browser->window();
  window->show();
  window->raise();
}

// Panel 0 is the page on using help. A link whose name is not a number also ends up there, since
// toInt then gives 0.
void ShowPanel(HelpInstance& h, int panel) {
  if (panel == 0) {
    Show(h, "usinghelp", ReadPanel(h, "usinghelp"));
    return;
  }
  Show(h, std::to_string(panel), ReadPanel(h, QString::number(panel)));
}

void ShowList(HelpInstance& h, bool byTitle) {
  auto panels = PanelList(h);
  // PanelList has already sorted by id, the order that the contents keep.
  if (byTitle)
    std::sort(panels.begin(), panels.end(),
              [](const auto& a, const auto& b) { return a.second.localeAwareCompare(b.second) < 0; });
  QString html = byTitle ? "<h1>Index</h1><ul>" : "<h1>Contents</h1><ul>";
  for (const auto& [id, title] : panels)
    html += QString("<li><a href=\"%1\">%2</a></li>").arg(id).arg(title.toHtmlEscaped());
  html += "</ul>";
  Show(h, byTitle ? "index" : "contents", html);
}

// The first matching entry wins. No entry is -1, because 0 is a panel of its own.
int PanelForWindow(const HelpInstance& h, USHORT windowId) {
  for (const HelpTableEntry& e : h.table)
    if (e.windowId == windowId) return e.panelId;
  return -1;
}

// Without an entry the page is recorded under the window id: window 120 makes HelpShownPage return
// "120" while the text says that there is no help.
void ShowForWindowId(HelpInstance& h, USHORT windowId) {
  int panel = PanelForWindow(h, windowId);
  if (panel < 0)
    Show(h, std::to_string(windowId), {});
  else
    ShowPanel(h, panel);
}

// The window that help is asked for: a running modal dialog, else the
// active window, else the associated frame.
HWND ActiveHelpWindow(const HelpInstance& h) {
  if (HWND modal = WinHandleOf(QApplication::activeModalWidget())) return modal;
  // The handle was stored at activation and its window may be gone by now, so Find checks it.
  if (h.activeWindow && Find(h.activeWindow)) return h.activeWindow;
  return h.frame;
}

MRESULT HelpProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HelpInstance* h = Instance(hwnd);
  // WinDestroyHelpInstance erases the entry before it destroys the window, so messages that arrive
  // during the destruction end here.
  if (!h) return nullptr;
  switch (msg) {
    case HM_DISPLAY_HELP:
      ShowPanel(*h, SHORT1FROMMP(mp1));
      return nullptr;
    case HM_EXT_HELP:
      ShowForWindowId(*h, WinQueryWindowUShortId(ActiveHelpWindow(*h)));
      return nullptr;
    case HM_HELP_CONTENTS:
      ShowList(*h, false);
      return nullptr;
    case HM_HELP_INDEX:
      ShowList(*h, true);
      return nullptr;
    case HM_SET_ACTIVE_WINDOW:
      h->activeWindow = static_cast<HWND>(mp1);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

// F1 in a dialog: the panel of the innermost window around the focus that
// has one (a notebook page inside the dialog), else the dialog's.
void ShowHelpFor(HWND window) {
  HelpInstance* h = Instance(current);
  if (!h) return;
  QWidget* top = WinQueryWidget(window);
  // Climbs from the focus to the dialog; a focus outside it skips the loop. Page 210 inside dialog
  // 200 gives its own panel if the table has one; else the search goes on outwards and ends with
  // dialog 200.
  for (QWidget* w = QApplication::focusWidget(); w && top && (w == top || top->isAncestorOf(w));
       w = w->parentWidget()) {
    WindowRecord* rec = Find(WinHandleOf(w));
    USHORT id = rec && rec->kind == WindowKind::kFrame ? rec->id : 0;
    if (id && PanelForWindow(*h, id) >= 0) {
      ShowForWindowId(*h, id);
      return;
    }
  }
  ShowForWindowId(*h, WinQueryWindowUShortId(window));
}

}  // namespace orba::detail

using namespace orba::detail;

HWND WinCreateHelpInstance(HAB, const HELPINIT* init) {
  // A library without panels is refused before any window exists, so there is nothing to undo.
  if (!init || !init->library || QDir(init->library).entryList({"*.html"}, QDir::Files).isEmpty()) return nullptr;
  auto* window = new QWidget;
  window->setWindowTitle(orba::FromSystemText(init->windowTitle ? init->windowTitle : ""));
  window->resize(560, 480);
  auto* browser = new QTextBrowser(window);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser);
  WindowRecord* rec = NewRecord(WindowKind::kHelp, "Help", window, HWND_DESKTOP, nullptr, 0);
  rec->proc = HelpProc;
  HelpInstance& h = Instances()[rec->handle];
  h.library = QString::fromUtf8(init->library);
  h.table = init->table;
  h.browser = browser;
  HWND handle = rec->handle;
  // Otherwise the browser would load the link itself, bypassing ShowPanel and the record of the
  // shown page.
  browser->setOpenLinks(false);
  // The lambda keeps the handle and looks the instance up at each click, since it may have been
  // erased. "800.html" and "800" both give panel 800.
  QObject::connect(browser, &QTextBrowser::anchorClicked, [handle](const QUrl& url) {
    // Panels link to each other as files ("800.html"), so that the copies
    // installed for a browser link alike; the lists link by number.
    if (HelpInstance* hi = Instance(handle)) ShowPanel(*hi, QFileInfo(url.path()).completeBaseName().toInt());
  });
  return handle;
}

BOOL WinDestroyHelpInstance(HWND help) {
  if (!Instance(help)) return 0;
  Instances().erase(help);
  if (current == help) current = nullptr;
  return WinDestroyWindow(help);
}

// The latest association becomes current. Each call adds an F1 shortcut to the frame, so associate
// a frame only once: two would be ambiguous to Qt and neither would be activated.
BOOL WinAssociateHelpInstance(HWND help, HWND frame) {
  HelpInstance* h = Instance(help);
  QWidget* frameWidget = WinQueryWidget(frame);
  if (!h || !frameWidget) return 0;
  h->frame = frame;
  current = help;
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), frameWidget);
  QObject::connect(f1, &QShortcut::activated, [help] { WinSendMsg(help, HM_EXT_HELP, nullptr, nullptr); });
  return 1;
}

HWND WinQueryHelpInstance(HWND hwnd) {
  // The instance of the window's frame or of any window above it.
  for (HWND w = hwnd; w && w != HWND_DESKTOP; w = WinQueryWindow(w, QW_PARENT))
    for (auto& [help, h] : Instances())
      if (h.frame == w) return help;
  return nullptr;
}

// Deactivation sends a null window, after which ActiveHelpWindow falls back to the associated
// frame unless a modal dialog runs.
void TellHelpActiveWindow(HWND client, MPARAM activateMp1) {
  HWND frame = SHORT1FROMMP(activateMp1) ? WinQueryWindow(client, QW_PARENT) : nullptr;
  WinSendMsg(WinQueryHelpInstance(client), HM_SET_ACTIVE_WINDOW, frame, frame);
}

// Works on current, so nothing happens while no instance is associated.
void ShowHelpPanelForId(USHORT windowId) {
  if (HelpInstance* h = Instance(current)) ShowForWindowId(*h, windowId);
}

// An unknown handle gives an empty string as well.
std::string HelpShownPage(HWND help) {
  HelpInstance* h = Instance(help);
  return h ? h->shown : std::string();
}
