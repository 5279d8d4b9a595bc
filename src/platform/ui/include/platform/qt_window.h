// The bridge from window handles to Qt, for window code that needs a
// control's own Qt interface (a container's columns, a notebook's pages) and
// for tests.  Main thread only.
#pragma once

#include <QString>

#include "platform/window.h"

class QWidget;
class QAction;

// The widget behind a handle: the frame widget (QMainWindow, QMdiSubWindow,
// QDialog), the client, or the control (QPlainTextEdit, QTreeWidget, ...).
// nullptr for an unknown handle.
QWidget* WinQueryWidget(HWND hwnd);
// The handle of a widget made by the window layer; 0 for others.
HWND WinHandleOf(const QWidget* widget);
// The action of menu item `id` in a menu or menu bar handle (searching
// submenus); nullptr when there is none.
QAction* WinQueryMenuAction(HWND menu, USHORT id);

namespace orba {
// Texts of the system are bytes: UTF-8 where they are valid UTF-8, else
// Latin-1 (old nodelists and profiles), so no byte is lost on the way in.
QString FromSystemText(const char* text);
QString FromSystemText(const char* text, size_t length);
// The text as UTF-8 bytes.
std::string ToSystemText(const QString& text);
// "~" marks the mnemonic in the system's texts; Qt marks it with "&".
QString MnemonicToQt(const char* text);
std::string MnemonicFromQt(const QString& text);
}  // namespace orba
