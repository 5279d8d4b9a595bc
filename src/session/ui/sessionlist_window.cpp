/*
 * Shows the session list as rows of a tree widget and turns window messages, menu commands and
 * drops into calls on the SessionList. The SessionList works on entries and reaches the window
 * through hooks, which add, refresh and delete the matching rows. Rows and entries point at each
 * other: the map leads from entry to row, and the row's user data leads back. The instance data
 * exists from UM_INIT to WM_DESTROY, so code that looks it up by window handle must expect nullptr
 * outside that span.
 */
#include "session/sessionlist_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nodelist/nodelist_lookup.h"
#include "platform/dialog.h"
#include "platform/fixed_text.h"
#include "platform/help.h"
#include "platform/menu.h"
#include "platform/pres_params.h"
#include "platform/qt_window.h"
#include "platform/window.h"
#include "session/node_dialogs.h"
#include "session/request_file.h"
#include "session/session_ids.h"
#include "session/session_list.h"
#include "session/session_window.h"

namespace {

// These titles, the width samples and the texts in ShowTexts share one column order. A new column
// needs a place in all three and a higher kColumnCount.
const char* const kTitles[] = {"Status", "Node", "Last dialed", "Try", "Files", "Msgs", "Bytes"};
// Sample texts that set the starting column widths: a full date and an
// address with a point fit.
const char* const kWidthSamples[] = {"Status", "9999:9999/9999.9999", "88.88.8888 88:88:88", "Try",
                                     "Files",  "12345,12345,12345",   "123456789"};
constexpr int kColumnCount = 7;
constexpr int kNodeColumn = 1;

class DropFilter;

// The client's instance data.
struct SessionlistData {
  std::unique_ptr<SessionList> list;
  QTreeWidget* container = nullptr;
  HWND popup = nullptr;
  // The row of each entry, filled by the entryInserted hook and emptied by entryRemoved. The rows
  // themselves belong to the container.
  std::map<SessionEntry*, QTreeWidgetItem*> items;
  // A child object of the container, which deletes it; this pointer does not own it.
  DropFilter* dropFilter = nullptr;
};

SessionlistData* DataOf(HWND client) { return static_cast<SessionlistData*>(WinQueryWindowPtr(client, QWL_USER)); }

QTreeWidget* Container(HWND client) {
  return qobject_cast<QTreeWidget*>(WinQueryWidget(WinWindowFromID(client, ID_SESSIONLIST_CONTAINER)));
}

void ShowTexts(QTreeWidgetItem* item, const SessionEntry& e) {
  const char* texts[kColumnCount] = {e.statusText, e.nodeText, e.lastText, e.triesText,
                                     e.filesText,  e.msgsText, e.bytesText};
  for (int i = 0; i < kColumnCount; ++i) {
    item->setText(i, QString::fromLatin1(texts[i]));
    item->setTextAlignment(i, (i == kNodeColumn ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
  }
}

SessionEntry* EntryOf(const QTreeWidgetItem* item) {
  // entryInserted stored the entry's address as an integer under Qt::UserRole. No item, as under a
  // click or drop on empty space, gives nullptr.
  return item ? reinterpret_cast<SessionEntry*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// The selected entries, from the top of the list.
std::vector<SessionEntry*> Selection(const SessionlistData& data) {
  std::vector<SessionEntry*> selected;
  for (int i = 0; i < data.container->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = data.container->topLevelItem(i);
    if (item->isSelected()) selected.push_back(EntryOf(item));
  }
  return selected;
}

// The names of a drop: local files of the dragged URLs, or, for dragged
// text, one name per line, each ending at its first blank or control
// character.
std::vector<std::string> DroppedNames(const QMimeData* mime) {
  std::vector<std::string> names;
  // URLs take precedence over text: a drag with only web links yields no names, even if it carries
  // text as well.
  if (mime->hasUrls()) {
    for (const QUrl& url : mime->urls()) {
      if (url.isLocalFile()) names.push_back(orba::ToSystemText(url.toLocalFile()));
    }
    return names;
  }
  for (const QString& line : mime->text().split('\n')) {
    std::string text = orba::ToSystemText(line);
    // The line "A.ZIP 1024" gives "A.ZIP", and a carriage return at the end is cut off the same
    // way. A line that starts with a blank leaves end at 0 and is skipped. The cast to unsigned
    // char keeps letters above 127 from counting as control characters.
    size_t end = 0;
    while (end < text.size() && static_cast<unsigned char>(text[end]) > 32) ++end;
    if (end > 0) names.push_back(text.substr(0, end));
  }
  return names;
}

// Makes the same choice between URLs and text as DroppedNames, without building the names. It does
// not look into the text, so a drop of blank lines is taken but adds no names.
bool Droppable(const QMimeData* mime) {
  if (mime->hasUrls()) {
    for (const QUrl& url : mime->urls()) {
      if (url.isLocalFile()) return true;
    }
    return false;
  }
  return mime->hasText();
}

void DropOnEntry(HWND client, SessionEntry* target, const std::vector<std::string>& names) {
  SessionlistData* data = DataOf(client);
  if (data == nullptr) return;
  SessionEntry* entry = target;
  if (entry == nullptr) {
    // Dropped on empty space: the user picks the node first.
    QueueRequest request{};
    // Cancelling the dialog discards the whole drop.
    if (!RunSelectNode(client, &request)) return;
    data = DataOf(client);  // the dialog ran a loop of its own
    if (data == nullptr) return;
    entry = data->list->QueueNode(request);
  }
  // This runs from a timer after the drop, so the target may have been deleted in the meantime.
  // The pointer must not be followed before Contains has found it in the list.
  if (!data->list->Contains(entry)) return;
  // A running session reads the entry's file list: it takes nothing now.
  if (entry->status == 'A') {
    DosBeep(80, 100);
    return;
  }
  // All names are added before the one EntryChanged call, which then covers the whole drop.
  for (const std::string& name : names) AddDroppedName(entry, name.c_str());
  data->list->EntryChanged(entry);
}

// Drags of files (or of text naming files) onto the container.  Colours
// are the window layer's (presentation parameters).
class DropFilter : public QObject {
 public:
  DropFilter(HWND client, QTreeWidget* container) : QObject(container), client_(client), container_(container) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    bool dragging = event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop;
    // The drag enter and move events derive from QDropEvent, so one cast serves all three kinds.
    // The test of `dragging` must come first, because other events do not have that type.
    if (dragging && static_cast<QDropEvent*>(event)->mimeData()->hasColor()) return false;
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // Not onto an active entry (the enter is taken, so that the drag may
        // still move on to another one).
        SessionEntry* over = EntryOf(container_->itemAt(drag->position().toPoint()));
        bool refused = event->type() == QEvent::DragMove && over != nullptr && over->status == 'A';
        if (Droppable(drag->mimeData()) && !refused) {
          drag->setDropAction(Qt::CopyAction);
          drag->accept();
        } else {
          drag->ignore();
        }
        // Returning true keeps the event from the tree widget, whose own drag handling would
        // otherwise decide on it.
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!Droppable(drop->mimeData())) return true;
        // The filter sits on the viewport, so the position is already in the coordinates that
        // itemAt expects. The entry's status is not checked here but in DropOnEntry, when the
        // names are about to be added.
        SessionEntry* target = EntryOf(container_->itemAt(drop->position().toPoint()));
        std::vector<std::string> names = DroppedNames(drop->mimeData());
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Handled after the drop has returned to the source: the Select Node
        // dialog may have to run first.
        HWND client = client_;
        // The names are copied into the lambda because the mime data belongs to the drop. With
        // container_ as the context object, the call is dropped if the container is destroyed
        // first.
        QTimer::singleShot(0, container_, [client, target, names] { DropOnEntry(client, target, names); });
        return true;
      }
      default:
        return false;
    }
  }

 private:
  HWND client_;
  QTreeWidget* container_;
};

void ShowPopup(HWND client, const QPoint& at) {
  SessionlistData* data = DataOf(client);
  if (data == nullptr || data->popup == nullptr) return;
  QWidget* area = WinQueryWidget(client);
  QPoint p = data->container->viewport()->mapTo(area, at);
  // Qt counts y from the top, while WinPopupMenu counts it from the bottom of the client. In a
  // client 300 pixels high, a click at y 40 becomes 260.
  WinPopupMenu(client, client, data->popup, p.x(), area->height() - p.y(), CMD_ENTRY_DELETE, 0);
  // The first item, Delete, is highlighted.
  if (auto* menu = qobject_cast<QMenu*>(WinQueryWidget(data->popup))) {
    menu->setActiveAction(WinQueryMenuAction(data->popup, CMD_ENTRY_DELETE));
  }
}

void Init(HWND client) {
  auto* data = new SessionlistData;
  WinSetWindowPtr(client, QWL_USER, data);
  // The container is found by its id, so the template's controls must exist before Init runs.
  data->container = Container(client);
  QTreeWidget* c = data->container;
  c->setColumnCount(kColumnCount);
  QStringList titles;
  for (const char* t : kTitles) titles << t;
  c->setHeaderLabels(titles);
  for (int i = 0; i < kColumnCount; ++i) {
    c->headerItem()->setTextAlignment(i, (i == kNodeColumn ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
  }
  c->header()->setSectionsClickable(false);
  for (int i = 0; i < kColumnCount; ++i) c->setColumnWidth(i, c->fontMetrics().horizontalAdvance(kWidthSamples[i]) + 16);
  // Sorting must stay off, or the rows would not keep the order in which entryInserted puts them
  // at the top.
  c->setSortingEnabled(false);
  c->setSelectionMode(QAbstractItemView::ExtendedSelection);

  c->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(c, &QWidget::customContextMenuRequested, c, [client](const QPoint& at) { ShowPopup(client, at); });
  data->popup = WinLoadMenu(client, 0, kSessionlistMenu);
  AppendPresParamItems(data->popup, WinWindowFromID(client, ID_SESSIONLIST_CONTAINER));

  c->setAcceptDrops(true);
  c->viewport()->setAcceptDrops(true);
  data->dropFilter = new DropFilter(client, c);
  c->viewport()->installEventFilter(data->dropFilter);

  // Two steps up: from this client to its frame, and from there to the main client. Session
  // windows are thus built beside the list's frame and not inside it.
  HWND mainClient = WinQueryWindow(WinQueryWindow(client, QW_PARENT), QW_PARENT);
  SessionListHooks hooks;
  hooks.lookUpNodes = LookUpNodes;
  hooks.startSession = [mainClient](SessionEntry* e) { StartSessionWindow(e, mainClient); };
  hooks.destroyWindow = [](HWND frame) { WinDestroyWindow(frame); };
  // The row hooks capture the data block directly and need no lookup by handle, since the list
  // that calls them is a member of that block.
  hooks.entryInserted = [data](SessionEntry* e) {
    auto* item = new QTreeWidgetItem;
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(e)));
    ShowTexts(item, *e);
    data->container->insertTopLevelItem(0, item);
    data->items[e] = item;
  };
  hooks.entryChanged = [data](SessionEntry* e) {
    auto it = data->items.find(e);
    // An entry without a row is ignored.
    if (it != data->items.end()) ShowTexts(it->second, *e);
  };
  hooks.entryRemoved = [data](SessionEntry* e) {
    auto it = data->items.find(e);
    if (it == data->items.end()) return;
    // Deleting a QTreeWidgetItem also takes it out of its tree, so only the map entry is left to
    // remove.
    delete it->second;
    data->items.erase(it);
  };
  data->list = std::make_unique<SessionList>(client, hooks);
  // Started last, so that the first tick finds the list in place.
  WinStartTimer(0, client, kSchedulerTimer, kSchedulerIntervalMs);
}

MRESULT SessionlistProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  SessionlistData* data = DataOf(hwnd);
  switch (msg) {
    case WM_CREATE:
      // Closing this frame closes the application.
      SubclassFrameClosesApplication(WinQueryWindow(hwnd, QW_PARENT));
      return nullptr;
    case UM_INIT:
      // A repeated UM_INIT does nothing; running Init twice would replace the data block and lose
      // the entries in it.
      if (data == nullptr) Init(hwnd);
      return nullptr;
    case UM_QUEUE_NODE:
      // The request is read through the sender's pointer, so this message has to be sent, not
      // posted. The entry goes back as the message result, or 0 before UM_INIT.
      return data ? MRFROMLONG(reinterpret_cast<intptr_t>(data->list->QueueNode(*PVOIDFROMMP<QueueRequest>(mp1))))
                  : nullptr;
    case UM_ENTRY_CHANGED:
      // The sender may hold a pointer to an entry that has since left the list, so it is looked up
      // before use.
      if (data && data->list->Contains(PVOIDFROMMP<SessionEntry>(mp1))) {
        data->list->EntryChanged(PVOIDFROMMP<SessionEntry>(mp1));
      }
      return nullptr;
    case UM_SESSION_END:
      if (data) data->list->SessionEnd(static_cast<uint32_t>(LONGFROMMP(mp1)), PVOIDFROMMP<SessionEntry>(mp2));
      return nullptr;
    case WM_TIMER:
      if (data && SHORT1FROMMP(mp1) == kSchedulerTimer) data->list->Tick();
      return nullptr;
    case WM_COMMAND: {
      USHORT command = SHORT1FROMMP(mp1);
      // The test relies on the entry commands having consecutive ids, with Delete the lowest and
      // Expedite the highest. Other commands, such as those of the items AppendPresParamItems adds
      // to the popup, go to the default procedure.
      if (data && command >= CMD_ENTRY_DELETE && command <= CMD_ENTRY_EXPEDITE) {
        data->list->ApplyCommand(command, Selection(*data));
        return nullptr;
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_SIZE:
      WinSetWindowPos(WinWindowFromID(hwnd, ID_SESSIONLIST_CONTAINER), nullptr, 0, 0, SHORT1FROMMP(mp2),
                      SHORT2FROMMP(mp2), SWP_MOVE | SWP_SIZE);
      return nullptr;
    case WM_ACTIVATE:
      TellHelpActiveWindow(hwnd, mp1);
      return nullptr;
    case WM_DESTROY:
      WinStopTimer(0, hwnd, kSchedulerTimer);
      // Cleared before the sessions are destroyed: a message that reaches this window while they
      // go down finds no data and is ignored.
      WinSetWindowPtr(hwnd, QWL_USER, nullptr);
      if (data) {
        // Sessions still running end first: their workers read the entries' files.
        for (const auto& entry : data->list->Entries()) {
          if (entry->sessionWindow != nullptr) WinDestroyWindow(entry->sessionWindow);
          entry->sessionWindow = nullptr;
        }
      }
      delete data;  // every entry: status 'W', then discarded
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

void RegisterSessionlistWindow(HAB hab) {
  // The extra window bytes hold one pointer, the SessionlistData stored at QWL_USER.
  WinRegisterClass(hab, kSessionlistClass, SessionlistProc, 0, sizeof(void*));
  RegisterDialogTemplate(IDD_SESSIONLIST_WINDOW, {{
      {WC_FRAME, "Sessionlist", IDD_SESSIONLIST_WINDOW, 0, 0, 400, 100, 0,
       FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX},
      {WC_CONTAINER, "", ID_SESSIONLIST_CONTAINER, 0, 0, 400, 100, WS_VISIBLE | CCS_READONLY},
  }});
  RegisterMenuTemplate(kSessionlistMenu, {
      {CMD_ENTRY_DELETE, "~Delete", nullptr, {}},
      {CMD_ENTRY_RESET, "~Reset", nullptr, {}},
      {CMD_ENTRY_HOLD, "~Hold", nullptr, {}},
      {CMD_ENTRY_WAITING, "~Waiting", nullptr, {}},
      {CMD_ENTRY_EXPEDITE, "~Expedite!", nullptr, {}},
  });
}

SessionList* SessionlistOf(HWND client) {
  SessionlistData* data = DataOf(client);
  return data ? data->list.get() : nullptr;
}

void CloseRunningSessions(HWND client) {
  SessionList* list = SessionlistOf(client);
  if (list == nullptr) return;
  // Sent, not posted, so each session has handled its WM_CLOSE before the next one gets its own.
  for (HWND frame : list->RunningSessions()) WinSendMsg(WinWindowFromID(frame, FID_CLIENT), WM_CLOSE, nullptr, nullptr);
}
