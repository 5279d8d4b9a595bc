// The notebook dialog: its twelve pages in their tabs, the fill thread, and
// the read-back and save when it closes.
#include "settings/settings_notebook.h"

#include <QDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "config/profile.h"
#include "page_controls.h"
#include "platform/dialog.h"
#include "platform/messaging.h"
#include "platform/qt_window.h"
#include "platform/worker.h"
#include "settings/settings_ids.h"
#include "settings/settings_templates.h"
#include "settings_pages.h"

namespace orba::settings {
namespace {

struct PageSpec {
  USHORT dialogId;
  const char* tabText;
  bool major;  // a minor page sits under the major page before it
  const char* statusLine;
  PFNWP proc;
  bool filledByProfile;  // its profile page fills and reads it
};

// The pages in tab order, which is also the order of filling and reading back.
const PageSpec kPages[] = {
    {IDD_MYSYSTEM, "My ~system", true, "Who am I? Why am I?", MySystemPageProc, false},
    {IDD_OTHERS, "~others", true, "Sessionlevel-Passwords", OthersPageProc, false},
    {IDD_PATHS, "~Paths", true, "Files & Pathnames", PlainPageProc, false},
    {IDD_MAIL, "M~ail", true, "Mail handling", PlainPageProc, false},
    {IDD_LAUNCH, "~Launch", true, "Launch tosser,etc.", PlainPageProc, false},
    {IDD_COMPORT, "~COMPort", true, "COM-Port Setup", ProfilePageProc, false},
    {IDD_ISDNPORT, "~ISDNPort", true, "ISDN-Port Setup", ProfilePageProc, false},
    {IDD_MODEM, "~Modem", true, "Commandstrings", ProfilePageProc, false},
    {IDD_RESULTS, "~Results", false, "Modem result-codes", ResultsPageProc, true},
    {IDD_MODEM_QUALIFY, "~Qualify", false, "qualifying Nodes & Ports", QualifyPageProc, true},
    {IDD_ISDN, "~ISDN", true, "Connection setup", ProfilePageProc, false},
    {IDD_ISDN_QUALIFY, "~Qualify", false, "qualifying Nodes & Ports", QualifyPageProc, true},
};
constexpr size_t kPageCount = std::size(kPages);

struct NotebookPageEntry {
  const PageSpec* pageSpec = nullptr;
  HWND window = nullptr;
  ProfileDescriptor descriptor;  // the four table pages
};

// The notebook's instance data, in the dialog's window word 0.  The fill
// thread reads it; the dialog frees it after the thread has ended.
struct NotebookData {
  HWND dialog = nullptr;
  HWND owner = nullptr;
  NotebookPageEntry pages[kPageCount];
  std::atomic<bool> filled{false};
  // The user closed the notebook (rather than the application ending
  // under it): the user is there to answer the path warnings.
  bool closedByUser = false;
  orba::Worker fillThread;
};

std::function<void(std::stop_token)> gFillHook;

// Escape does not close the notebook: closing saves, so only the window's
// close button does it.
class IgnoreEscape : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* e) override {
    return e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
  }
};

// Each label names the field that follows it (for the label's mnemonic and
// for screen readers).
void TieLabelsToFields(QWidget* page) {
  QList<QWidget*> children = page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (int i = 0; i + 1 < children.size(); ++i) {
    auto* label = qobject_cast<QLabel*>(children[i]);
    if (label && children[i + 1]->focusPolicy() != Qt::NoFocus) label->setBuddy(children[i + 1]);
  }
}

// A page with its status line under it.
QWidget* PageWithStatusLine(QWidget* page, const char* statusLine) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  page->setFixedSize(page->size());
  TieLabelsToFields(page);
  layout->addWidget(page, 0, Qt::AlignHCenter | Qt::AlignTop);
  layout->addStretch(1);
  auto* status = new QLabel(FromSystemText(statusLine));
  status->setFrameShape(QFrame::StyledPanel);
  status->setFrameShadow(QFrame::Sunken);
  layout->addWidget(status);
  return box;
}

// Inserts the pages into the notebook: major pages as tabs of the notebook,
// a major page with minor pages as a notebook of its own inside that tab.
void InsertPages(NotebookData* d, QTabWidget* notebook) {
  QTabWidget* minors = nullptr;
  for (size_t i = 0; i < kPageCount; ++i) {
    const PageSpec& pageSpec = *d->pages[i].pageSpec;
    QWidget* page = PageWithStatusLine(WinQueryWidget(d->pages[i].window), pageSpec.statusLine);
    QString tab = MnemonicToQt(pageSpec.tabText);
    if (pageSpec.major) {
      bool hasMinors = i + 1 < kPageCount && !kPages[i + 1].major;
      minors = hasMinors ? new QTabWidget : nullptr;
      if (minors) minors->setUsesScrollButtons(false);
      notebook->addTab(hasMinors ? minors : page, tab);
    }
    if (minors) minors->addTab(page, tab);
  }
}

void FillPages(std::stop_token stop, NotebookData* d) {
  if (gFillHook) gFillHook(stop);
  for (NotebookPageEntry& p : d->pages) {
    if (stop.stop_requested()) return;
    if (p.pageSpec->filledByProfile) continue;
    WinSendMsg(p.window, UM_PAGE_INIT, p.descriptor.table.count ? MPFROMP(&p.descriptor) : nullptr, nullptr);
  }
  if (!stop.stop_requested()) d->filled = true;
}

void OpenNotebook(HWND dlg) {
  auto* d = AttachData<NotebookData>(dlg);
  d->dialog = dlg;
  d->owner = WinQueryWindow(dlg, QW_OWNER);
  for (size_t i = 0; i < kPageCount; ++i) {
    NotebookPageEntry& p = d->pages[i];
    p.pageSpec = &kPages[i];
    p.window = WinLoadDlg(dlg, dlg, p.pageSpec->proc, 0, p.pageSpec->dialogId, nullptr);
    p.descriptor = DescriptorForPage(p.pageSpec->dialogId, p.window);
  }
  auto* notebook = qobject_cast<QTabWidget*>(WinQueryWidget(WinWindowFromID(dlg, ID_NOTEBOOK)));
  QWidget* dialog = WinQueryWidget(dlg);
  // Every major tab in sight: the notebook is as wide as its tabs need.
  notebook->setUsesScrollButtons(false);
  InsertPages(d, notebook);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(notebook);
  dialog->adjustSize();
  dialog->installEventFilter(new IgnoreEscape(dialog));
  d->fillThread.Start([d](std::stop_token stop) { FillPages(stop, d); });
}

// The dialog is going away: unless it was closed while filling, every page
// is read back into the records and the profile is written.
void CloseNotebook(HWND dlg) {
  NotebookData* d = DataOf<NotebookData>(dlg);
  if (!d) return;
  d->fillThread.Stop();
  if (d->filled) {
    for (NotebookPageEntry& p : d->pages)
      if (!p.pageSpec->filledByProfile) WinSendMsg(p.window, UM_PAGE_STORE, MPFROMLONG(d->closedByUser), nullptr);
    (void)WriteProfile("ORBA.INI");  // a failure shows its own error box
  }
  ReleaseData<NotebookData>(dlg);
}

MRESULT NotebookProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      OpenNotebook(dlg);
      return nullptr;
    case WM_COMMAND:
      return nullptr;  // no OK or Cancel: only closing ends the notebook
    case WM_CLOSE:
      if (NotebookData* d = DataOf<NotebookData>(dlg)) d->closedByUser = true;
      WinDismissDlg(dlg, DID_OK);
      return nullptr;
    case WM_DESTROY:
      CloseNotebook(dlg);
      return nullptr;
  }
  return WinDefDlgProc(dlg, msg, mp1, mp2);
}

NotebookData* NotebookOf(HWND notebook) {
  if (!notebook || WinQueryWindowUShortId(notebook) != IDD_SETTINGS) return nullptr;
  return DataOf<NotebookData>(notebook);
}

}  // namespace

void RunSettingsNotebook(HWND owner) {
  static bool registered = false;
  if (!registered) {
    RegisterSettingsTemplates();
    registered = true;
  }
  WinDlgBox(HWND_DESKTOP, owner, NotebookProc, 0, IDD_SETTINGS, nullptr);
}

HWND NotebookPage(HWND notebook, USHORT dialogId) {
  NotebookData* d = NotebookOf(notebook);
  if (!d) return nullptr;
  for (const NotebookPageEntry& p : d->pages)
    if (p.pageSpec && p.pageSpec->dialogId == dialogId) return p.window;
  return nullptr;
}

HWND NotebookSibling(HWND page, USHORT dialogId) { return NotebookPage(WinQueryWindow(page, QW_OWNER), dialogId); }

HWND NotebookOwner(HWND page) {
  NotebookData* d = NotebookOf(WinQueryWindow(page, QW_OWNER));
  return d ? d->owner : nullptr;
}

bool NotebookFilled(HWND notebook) {
  NotebookData* d = NotebookOf(notebook);
  return d && d->filled;
}

void SetFillThreadHook(std::function<void(std::stop_token)> hook) { gFillHook = std::move(hook); }

}  // namespace orba::settings
