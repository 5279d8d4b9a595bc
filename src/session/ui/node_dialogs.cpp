/*
 * Runs two modal dialogs through WinDlgBox, where a result of 1 means a choice and anything else
 * means none. Select Node keeps its state in a heap block from WM_INITDLG to WM_DESTROY: OK starts
 * a nodelist search, UM_LOOKUP_DONE fills the list, and UM_NODE_CHOSEN copies the address and
 * status into the caller's request. Enter Filenames writes straight into its caller's buffer. The
 * templates must be registered before either dialog is run.
 */
#include "session/node_dialogs.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <cstdio>
#include <vector>

#include "config/config_store.h"
#include "fido/address.h"
#include "nodelist/nodelist_lookup.h"
#include "platform/dialog.h"
#include "platform/fixed_text.h"
#include "platform/pres_params.h"
#include "platform/qt_window.h"
#include "session/mailer_commands.h"
#include "session/node_search.h"
#include "session/session_ids.h"

namespace {

// The Select Node dialog's own: a node of the list was chosen (mp1 its index).
constexpr ULONG UM_NODE_CHOSEN = WM_USER + 11;

constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;

// What the Select Node dialog keeps while it runs.
struct SelectNodeData {
  // Belongs to the caller and is written only when a node is chosen, so a cancelled dialog leaves
  // it as it was.
  QueueRequest* request;
  NodeSearch search;
  std::vector<NodeRecord> nodes;  // the records of the list, in its order
};

// A nodelist text, never read beyond its width.
template <size_t N>
QString Shown(const char (&field)[N]) {
  return orba::FromSystemText(field, orba::FieldText(field).size());
}

QTreeWidget* NodeList(HWND dlg) {
  return qobject_cast<QTreeWidget*>(WinQueryWidget(WinWindowFromID(dlg, kSelectNodeList)));
}

bool Checked(HWND dlg, USHORT id) { return LONGFROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, nullptr, nullptr)) != 0; }

void InitSelectNode(HWND dlg, QueueRequest* request) {
  auto* data = new SelectNodeData{request, NodeSearch(dlg, LookUpNodes), {}};
  WinSetWindowPtr(dlg, QWL_USER, data);
  OfferPresParamChanges(dlg);
  RestorePresParams(dlg, gConfig.presParams);
  // Only the value 1 starts on Hold; any other value starts on Waiting.
  USHORT checked = gConfig.mail.initialHold == 1 ? kSelectNodeHold : kSelectNodeWaiting;
  WinSendDlgItemMsg(dlg, checked, BM_SETCHECK, MPFROMLONG(1), nullptr);

  QTreeWidget* list = NodeList(dlg);
  list->setColumnCount(6);
  list->setHeaderLabels({"Name", "Node", "CM", "Modem", "Board", "Phone"});
  list->headerItem()->setTextAlignment(2, Qt::AlignCenter);
  const int widths[] = {24, 14, 4, 6, 26, 18};  // average characters
  // With an average character 7 pixels wide, the Name column gets 24 * 7 + 8 = 176 pixels.
  for (int i = 0; i < 6; ++i) list->setColumnWidth(i, widths[i] * list->fontMetrics().averageCharWidth() + 8);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // Enter or a double click on a record chooses that node.
  QObject::connect(list, &QTreeWidget::itemActivated, list, [dlg, list](QTreeWidgetItem* item) {
    // Posted, so the dialog is not dismissed while the list is still inside its own signal. An
    // item that is not at top level gives index -1, which the handler's range check rejects.
    WinPostMsg(dlg, UM_NODE_CHOSEN, MPFROMLONG(list->indexOfTopLevelItem(item)), nullptr);
  });
}

void ShowResults(HWND dlg, SelectNodeData* data, std::vector<NodeRecord> nodes) {
  QTreeWidget* list = NodeList(dlg);
  list->clear();
  // Row i of the list must stay record i of data->nodes, because UM_NODE_CHOSEN carries only the
  // row number. Sorting the rows in the widget would make it pick the wrong node.
  data->nodes = std::move(nodes);
  for (const NodeRecord& node : data->nodes) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, Shown(node.sysopName));
    item->setText(1, QString::fromStdString(FormatAddressWithPoint(node.address)));
    item->setText(2, (node.nodeFlags & NODE_FLAG_CM) ? "CM" : "");
    item->setTextAlignment(2, Qt::AlignCenter);
    item->setText(3, QString::number(node.modemType));
    item->setText(4, Shown(node.systemName));
    item->setText(5, Shown(node.phone));
    list->addTopLevelItem(item);
  }
  char count[32];
  orba::FormatText(count, "%d entries", static_cast<int>(data->nodes.size()));
  WinSetDlgItemText(dlg, kSelectNodeCount, count);
  // A single hit is chosen without a click, with the radio buttons as they stand when the posted
  // message arrives.
  if (data->nodes.size() == 1) WinPostMsg(dlg, UM_NODE_CHOSEN, MPFROMLONG(0), nullptr);
}

MRESULT SelectNodeDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* data = static_cast<SelectNodeData*>(WinQueryWindowPtr(dlg, QWL_USER));
  switch (msg) {
    case WM_INITDLG:
      InitSelectNode(dlg, PVOIDFROMMP<QueueRequest>(mp2));
      return nullptr;
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == DID_OK) {
        // OK searches; the dialog stays open until a node is chosen.
        char text[100];
        WinQueryDlgItemText(dlg, kSelectNodeSearch, sizeof text, text);
        data->search.Start(text);
        return nullptr;
      }
      // Commands other than OK and Cancel end here without closing the dialog.
      if (SHORT1FROMMP(mp1) == DID_CANCEL) WinDismissDlg(dlg, 0);
      return nullptr;
    case UM_LOOKUP_DONE:
      // mp1 tells Finish which search is reporting. When Finish returns nothing, the list and its
      // count stay as they are.
      if (auto nodes = data->search.Finish(static_cast<uint32_t>(LONGFROMMP(mp1)))) {
        ShowResults(dlg, data, std::move(*nodes));
      }
      return nullptr;
    case UM_NODE_CHOSEN: {
      size_t index = static_cast<size_t>(LONGFROMMP(mp1));
      // The list may have been replaced since the message was posted, so the index is checked
      // against the records held now. A negative index turns into a huge size_t and fails here
      // too.
      if (index >= data->nodes.size()) return nullptr;
      data->request->address = data->nodes[index].address;
      // Hold is not read: in a group of radio buttons it is the one left when neither Waiting nor
      // Expedite is checked.
      data->request->status = StatusFromButtons(Checked(dlg, kSelectNodeWaiting), Checked(dlg, kSelectNodeExpedite));
      WinDismissDlg(dlg, 1);
      return nullptr;
    }
    case WM_DESTROY:
      // Runs on every way out, so changed colours and fonts are kept after a cancel as well.
      SavePresParams(dlg, &gConfig.presParams);
      WinSetWindowPtr(dlg, QWL_USER, nullptr);
      delete data;  // a search still running reports to no one
      return nullptr;
    default:
      return WinDefDlgProc(dlg, msg, mp1, mp2);
  }
}

MRESULT EnterFilenamesDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      // mp2 is the last argument of WinDlgBox, here the character array on the stack of
      // RunEnterFilenames. It stays valid because that function waits until the dialog ends.
      WinSetWindowPtr(dlg, QWL_USER, mp2);
      return nullptr;
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == DID_OK) {
        char* text = static_cast<char*>(WinQueryWindowPtr(dlg, QWL_USER));
        // The size counts the terminating zero and must match the array declared in
        // RunEnterFilenames.
        WinQueryDlgItemText(dlg, kEnterFilenamesField, kRequestTextLimit + 1, text);
        WinDismissDlg(dlg, 1);
      } else {
        WinDismissDlg(dlg, 0);
      }
      return nullptr;
    default:
      return WinDefDlgProc(dlg, msg, mp1, mp2);
  }
}

}  // namespace

void RegisterNodeDialogs() {
  // The search field takes 99 characters, one less than the buffer that reads it in
  // SelectNodeDlgProc. WS_GROUP on Waiting opens the radio group and WS_GROUP on OK closes it, so
  // a button added between them joins the group.
  RegisterDialogTemplate(
      IDD_SELECT_NODE,
      {{
          {WC_FRAME, "Select Node", IDD_SELECT_NODE, 0, 0, 420, 190, 0, kFrameFlags},
          {WC_ENTRYFIELD, "", kSelectNodeSearch, 6, 170, 250, 12, WS_VISIBLE | WS_TABSTOP, 99},
          {WC_STATIC, "0 entries", kSelectNodeCount, 264, 171, 100, 10, WS_VISIBLE | SS_TEXT},
          {WC_CONTAINER, "", kSelectNodeList, 6, 44, 408, 120, WS_VISIBLE | WS_TABSTOP | CCS_READONLY | CCS_SINGLESEL},
          {WC_STATIC, "Status", kSelectNodeStatusGroup, 6, 4, 180, 34, WS_VISIBLE | SS_GROUPBOX},
          {WC_BUTTON, "~Waiting", kSelectNodeWaiting, 12, 12, 54, 12, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
          {WC_BUTTON, "~Expedite", kSelectNodeExpedite, 68, 12, 56, 12, WS_VISIBLE | BS_AUTORADIOBUTTON},
          {WC_BUTTON, "~Hold", kSelectNodeHold, 126, 12, 54, 12, WS_VISIBLE | BS_AUTORADIOBUTTON},
          {WC_BUTTON, "~OK", DID_OK, 300, 8, 54, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT},
          {WC_BUTTON, "~Cancel", DID_CANCEL, 360, 8, 54, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
      }});
  RegisterDialogTemplate(
      IDD_ENTER_FILENAMES,
      {{
          {WC_FRAME, "Enter Filenames", IDD_ENTER_FILENAMES, 0, 0, 220, 100, 0, kFrameFlags},
          {WC_MLE, "", kEnterFilenamesField, 6, 26, 208, 68, WS_VISIBLE | WS_TABSTOP | MLS_WORDWRAP | MLS_VSCROLL | MLS_HSCROLL},
          {WC_BUTTON, "~OK", DID_OK, 6, 6, 54, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT},
          {WC_BUTTON, "~Cancel", DID_CANCEL, 66, 6, 54, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
      }});
}

bool RunSelectNode(HWND owner, QueueRequest* request) {
  // Comparing with 1 also turns a dialog that could not be run into false.
  return WinDlgBox(HWND_DESKTOP, owner, SelectNodeDlgProc, 0, IDD_SELECT_NODE, request) == 1;
}

std::optional<std::string> RunEnterFilenames(HWND owner) {
  // OK on an empty field returns an empty string, which callers can tell from the nullopt of a
  // cancel.
  char text[kRequestTextLimit + 1] = {};
  if (WinDlgBox(HWND_DESKTOP, owner, EnterFilenamesDlgProc, 0, IDD_ENTER_FILENAMES, text) != 1) return std::nullopt;
  return std::string(text);
}
