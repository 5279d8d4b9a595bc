// Menus: templates by id, the frame's menu bar (a frame made with FCF_MENU
// gets the template of its own id), popup menus, and the items' texts and
// states.  A chosen item reaches the menu's owner as WM_COMMAND with the
// item id (CMDSRC_MENU); a submenu about to open sends WM_INITMENU with its
// id and its handle.  Main thread only.
#pragma once

#include <vector>

#include "platform/window.h"

struct MenuItemTemplate {
  USHORT id;
  const char* text;   // "~" marks the mnemonic; nullptr for a separator
  const char* key;    // accelerator as Qt writes it ("Ctrl+S"), or nullptr
  std::vector<MenuItemTemplate> items;  // a submenu when not empty
};
using MenuTemplate = std::vector<MenuItemTemplate>;

inline constexpr USHORT MIT_ERROR = 0xFFFF;

void RegisterMenuTemplate(ULONG id, const MenuTemplate& tmpl);

// A popup menu from template `id`, owned by `owner`; 0 when unknown.
HWND WinLoadMenu(HWND owner, HAB module, ULONG id);
// Shows the popup at (x, y) in `parent`'s coordinates (origin bottom left).
BOOL WinPopupMenu(HWND parent, HWND owner, HWND menu, LONG x, LONG y, LONG idItem, ULONG flags);

// Items of a menu handle (a menu bar, a submenu or a popup), searched in
// submenus too.
BOOL WinMenuDeleteItem(HWND menu, USHORT id);
// Appends a text item; FALSE when the menu is unknown.
BOOL WinMenuAppendItem(HWND menu, USHORT id, const char* text, BOOL enabled);
// Copies the item's text ("~" for the mnemonic); its length, 0 when absent.
LONG WinMenuQueryItemText(HWND menu, USHORT id, LONG size, char* buf);
BOOL WinMenuEnableItem(HWND menu, USHORT id, BOOL enabled);
// The handle of submenu `id` of a menu bar or menu; 0 when there is none.
HWND WinMenuSubmenu(HWND menu, USHORT id);
