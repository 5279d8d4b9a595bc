// Menus over QMenuBar and QMenu.
#include "platform/menu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <cstring>
#include <map>

#include "platform/messaging.h"
#include "platform/qt_window.h"
#include "window_internal.h"

namespace orba::detail {
namespace {

// Dynamic property that ties a Qt action to its numeric menu id; separators never get it.
const char* const kIdProperty = "orbaMenuId";

// The map is built on first use, so a template can be registered even while other static objects
// are still being constructed.
std::map<ULONG, MenuTemplate>& Templates() {
  static std::map<ULONG, MenuTemplate> templates;
  return templates;
}

// An action without the property also gives 0, so callers must check that the property is valid
// before trusting the id.
USHORT ActionId(const QAction* a) { return static_cast<USHORT>(a->property(kIdProperty).toUInt()); }

// The action with `id` in the widget's actions and those of its submenus.
QAction* FindAction(const QWidget* w, USHORT id) {
  // Depth first, with an item tested before its own submenu. When ids repeat, the first match in
  // that order wins and later ones cannot be reached by id.
  for (QAction* a : w->actions()) {
    if (!a->isSeparator() && a->property(kIdProperty).isValid() && ActionId(a) == id) return a;
    if (QMenu* sub = a->menu())
      if (QAction* found = FindAction(sub, id)) return found;
  }
  return nullptr;
}

// The handler captures the owner's handle by value, not its widget, and the send is synchronous:
// the owner has handled the command before the trigger returns. The menu is the action's Qt parent
// and deletes it.
QAction* AddItem(QWidget* menu, HWND owner, USHORT id, const char* text) {
  auto* action = new QAction(MnemonicToQt(text), menu);
  action->setProperty(kIdProperty, id);
  QObject::connect(action, &QAction::triggered, [owner, id] {
    WinSendMsg(owner, WM_COMMAND, MPFROM2SHORT(id, 0), MPFROM2SHORT(CMDSRC_MENU, 0));
  });
  menu->addAction(action);
  return action;
}

// A record for every menu and submenu, so they can be named by handle; the
// owner hears WM_INITMENU before a submenu opens.
HWND MenuRecord(QWidget* menu, HWND parent, HWND owner, USHORT id) {
  WindowRecord* rec = NewRecord(WindowKind::kMenu, "#4", menu, parent, owner, id);
  HWND h = rec->handle;
  // A menu bar is no QMenu, so the bar itself sends no WM_INITMENU; its submenus do.
  if (auto* m = qobject_cast<QMenu*>(menu))
    QObject::connect(m, &QMenu::aboutToShow, [h, owner, id] { WinSendMsg(owner, WM_INITMENU, MPFROM2SHORT(id, 0), h); });
  return h;
}

// Builds the items in template order, recursing for submenus. A null text is tested first, so such
// an entry is a separator whatever else it holds.
void Fill(QWidget* menu, HWND menuHandle, HWND owner, const MenuTemplate& items) {
  for (const MenuItemTemplate& item : items) {
    if (!item.text) {
      if (auto* m = qobject_cast<QMenu*>(menu)) m->addSeparator();
      continue;
    }
    if (!item.items.empty()) {
      auto* sub = new QMenu(MnemonicToQt(item.text), menu);
      // The id sits on the submenu's own action, so lookups by id find the submenu as well. It has
      // no command handler: choosing it opens the submenu and sends no WM_COMMAND.
      sub->menuAction()->setProperty(kIdProperty, item.id);
      menu->addAction(sub->menuAction());
      HWND subHandle = MenuRecord(sub, menuHandle, owner, item.id);
      Fill(sub, subHandle, owner, item.items);
      continue;
    }
    QAction* a = AddItem(menu, owner, item.id, item.text);
    if (item.key) {
      a->setShortcut(QKeySequence(QString::fromUtf8(item.key)));
      a->setShortcutContext(Qt::WindowShortcut);
    }
  }
}

// Null for an unknown handle or one of another window kind; the calls below rely on this to refuse
// it.
QWidget* MenuWidget(HWND menu) {
  WindowRecord* rec = Find(menu);
  return rec && rec->kind == WindowKind::kMenu ? rec->widget.data() : nullptr;
}

}  // namespace

void AttachMenuBar(WindowRecord* frame, ULONG id) {
  auto* top = qobject_cast<QMainWindow*>(frame->widget.data());
  auto it = Templates().find(id);
  // Must precede menuBar(), which creates an empty bar when the window has none.
  if (!top || it == Templates().end()) return;
  HWND frameHandle = frame->handle;
  QMenuBar* bar = top->menuBar();
  // Commands go to the client, which does not exist yet: look it up when
  // an item is chosen.
  HWND barHandle = MenuRecord(bar, frameHandle, frameHandle, FID_MENU);
  Fill(bar, barHandle, frameHandle, it->second);
}

}  // namespace orba::detail

using namespace orba::detail;

// Replaces an earlier template with the same id; menus already built from it keep their items.
void RegisterMenuTemplate(ULONG id, const MenuTemplate& tmpl) { Templates()[id] = tmpl; }

// Each call builds a new menu, a Qt child of the owner's widget.
HWND WinLoadMenu(HWND owner, HAB, ULONG id) {
  auto it = Templates().find(id);
  QWidget* ownerWidget = WinQueryWidget(owner);
  if (it == Templates().end() || !ownerWidget) return nullptr;
  auto* menu = new QMenu(ownerWidget);
  HWND h = MenuRecord(menu, owner, owner, static_cast<USHORT>(id));
  Fill(menu, h, owner, it->second);
  return h;
}

BOOL WinPopupMenu(HWND parent, HWND, HWND menu, LONG x, LONG y, LONG, ULONG) {
  auto* m = qobject_cast<QMenu*>(MenuWidget(menu));
  QWidget* area = ChildArea(parent);
  if (!m || !area) return 0;
  // Turns the bottom-left origin into Qt's top-left one: in an area 400 high, y = 100 becomes 300.
  // popup() returns at once, so the choice arrives later as WM_COMMAND.
  m->popup(area->mapToGlobal(QPoint(x, area->height() - y)));
  return 1;
}

BOOL WinMenuDeleteItem(HWND menu, USHORT id) {
  QWidget* m = MenuWidget(menu);
  QAction* a = m ? FindAction(m, id) : nullptr;
  if (!a) return 0;
  delete a;  // leaves every menu it is in
  return 1;
}

BOOL WinMenuAppendItem(HWND menu, USHORT id, const char* text, BOOL enabled) {
  QWidget* m = MenuWidget(menu);
  WindowRecord* rec = Find(menu);
  if (!m || !rec) return 0;
  // The owner comes from the menu's record, so the new item's command goes where those of the
  // template's items go.
  AddItem(m, rec->owner, id, text ? text : "")->setEnabled(enabled != 0);
  return 1;
}

LONG WinMenuQueryItemText(HWND menu, USHORT id, LONG size, char* buf) {
  if (!buf || size <= 0) return 0;
  // Terminated before the lookup, so a missing item leaves an empty string.
  buf[0] = '\0';
  QWidget* m = MenuWidget(menu);
  QAction* a = m ? FindAction(m, id) : nullptr;
  if (!a) return 0;
  std::string t = orba::MnemonicFromQt(a->text());
  // Room is kept for the terminator: with size 5, "~Open" is copied as "~Ope" and 4 is returned.
  size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, t.data(), n);
  buf[n] = '\0';
  return static_cast<LONG>(n);
}

BOOL WinMenuEnableItem(HWND menu, USHORT id, BOOL enabled) {
  QWidget* m = MenuWidget(menu);
  QAction* a = m ? FindAction(m, id) : nullptr;
  if (!a) return 0;
  a->setEnabled(enabled != 0);
  return 1;
}

HWND WinMenuSubmenu(HWND menu, USHORT id) {
  QWidget* m = MenuWidget(menu);
  QAction* a = m ? FindAction(m, id) : nullptr;
  return a && a->menu() ? WinHandleOf(a->menu()) : nullptr;
}

// The pointer is dead once WinMenuDeleteItem removes the item.
QAction* WinQueryMenuAction(HWND menu, USHORT id) {
  QWidget* m = MenuWidget(menu);
  return m ? FindAction(m, id) : nullptr;
}
