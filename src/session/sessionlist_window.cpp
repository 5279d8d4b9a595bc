/*
 * Provides the window that shows the session list as a table. Registration sets up the window
 * class and a template with a frame and its container; the window procedure then creates the
 * columns on UM_INIT and resizes the container with the client area.
 */
#include "session/sessionlist_window.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "platform/app_messages.h"
#include "platform/dialog.h"
#include "platform/help.h"
#include "platform/qt_window.h"

namespace {

struct Column {
  const char* title;
  Qt::Alignment alignment;
};
// The position in this table is the column number, so a title and its alignment stay paired.
const Column kColumns[] = {
    {"Status", Qt::AlignHCenter}, {"Node", Qt::AlignLeft}, {"Last dialed", Qt::AlignHCenter},
    {"Try", Qt::AlignHCenter},    {"Files", Qt::AlignHCenter}, {"Msgs", Qt::AlignHCenter},
    {"Bytes", Qt::AlignHCenter},
};

QTreeWidget* Container(HWND client) {
  // Null if the widget is not a QTreeWidget, so callers have to check.
  return qobject_cast<QTreeWidget*>(WinQueryWidget(WinWindowFromID(client, ID_SESSIONLIST_CONTAINER)));
}

// The columns, in detail view with their titles.
void CreateColumns(HWND client) {
  QTreeWidget* c = Container(client);
  if (!c) return;
  QStringList titles;
  for (const Column& col : kColumns) titles << col.title;
  c->setColumnCount(static_cast<int>(std::size(kColumns)));
  c->setHeaderLabels(titles);
  // columnCount was set from kColumns above, which keeps the index inside the table.
  for (int i = 0; i < c->columnCount(); ++i)
    c->headerItem()->setTextAlignment(i, kColumns[i].alignment | Qt::AlignVCenter);
  c->header()->setSectionsClickable(false);
}

MRESULT SessionlistProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      SubclassFrameClosesApplication(WinQueryWindow(hwnd, QW_PARENT));
      return nullptr;
    case UM_INIT:
      CreateColumns(hwnd);
      return nullptr;
    case WM_SIZE:
      // mp2 carries the new width and height; from 0, 0 the container fills the client area.
      WinSetWindowPos(WinWindowFromID(hwnd, ID_SESSIONLIST_CONTAINER), nullptr, 0, 0, SHORT1FROMMP(mp2),
                      SHORT2FROMMP(mp2), SWP_MOVE | SWP_SIZE);
      return nullptr;
    case WM_ACTIVATE:
      TellHelpActiveWindow(hwnd, mp1);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

// Has to run before the first window of this class is created.
void RegisterSessionlistWindow(HAB hab) {
  WinRegisterClass(hab, kSessionlistClass, SessionlistProc, 0, 4);
  RegisterDialogTemplate(IDD_SESSIONLIST_WINDOW, {{
      {WC_FRAME, "Sessionlist", IDD_SESSIONLIST_WINDOW, 0, 0, 400, 100, 0,
       FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX},
      {WC_CONTAINER, "", ID_SESSIONLIST_CONTAINER, 0, 0, 400, 100, WS_VISIBLE | CCS_READONLY},
  }});
}
