/*
 * Turns the window messages of dialog items into plain calls with std::string, bool and int, so
 * that the page procedures need not pack message parameters. Most helpers find the item by dialog
 * and id and send it one message. Where the window layer has no message for the job, such as
 * validators and the typed text of a combination box, they reach through to the Qt widget behind
 * the window. No state is kept between calls.
 */
#include "page_controls.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QValidator>
#include <vector>

#include "platform/qt_window.h"
#include "settings/fixed_pages.h"
#include "settings/page_text.h"

namespace orba::settings {
namespace {

class UnsignedShortValidator : public QValidator {
 public:
  State validate(QString& input, int&) const override {
    // Intermediate and not Invalid, so that the user can delete the last digit and type another
    // number.
    if (input.isEmpty()) return Intermediate;
    std::optional<uint32_t> v = ParseDecimal(ToSystemText(input));
    // Blanks are refused here, whatever ParseDecimal makes of them.
    if (!v || input.contains(' ')) return Invalid;
    // The parsed value has 32 bits, so 65536 arrives intact and is refused, while 65535 still
    // passes.
    return *v <= 0xFFFF ? Acceptable : Invalid;
  }
};

class DirectoryTextValidator : public QValidator {
 public:
  State validate(QString& input, int&) const override {
    return DirectoryTextFits(ToSystemText(input)) ? Acceptable : Invalid;
  }
};

// The entry field of an entry field or of a combination box.
QLineEdit* LineEditOf(HWND dlg, USHORT id) {
  QWidget* w = WinQueryWidget(WinWindowFromID(dlg, id));
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e;
  // A combination box holds its entry field as a child widget. The result is null for a missing
  // window or a control without one, and callers must check for that.
  return w ? w->findChild<QLineEdit*>() : nullptr;
}

}  // namespace

void SetItemText(HWND dlg, USHORT id, const std::string& text) { WinSetDlgItemText(dlg, id, text.c_str()); }

std::string ItemText(HWND dlg, USHORT id, size_t limit) {
  // Read generously, then cut on a character boundary.
  std::vector<char> buf(limit * 4 + 1);
  // The buffer has four bytes for each byte of the limit plus the terminator, so a limit of 20
  // reads into 81 bytes.
  WinQueryDlgItemText(dlg, id, static_cast<LONG>(buf.size()), buf.data());
  return Cut(buf.data(), limit);
}

void SetTextLimit(HWND dlg, USHORT id, int limit) {
  WinSendDlgItemMsg(dlg, id, EM_SETTEXTLIMIT, MPFROMLONG(limit), nullptr);
}

bool IsChecked(HWND dlg, USHORT id) { return LONGFROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, nullptr, nullptr)) != 0; }

void SetChecked(HWND dlg, USHORT id, bool on) { WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMLONG(on ? 1 : 0), nullptr); }

void ShowList(HWND dlg, USHORT id, const std::vector<std::string>& items) {
  QLineEdit* edit = LineEditOf(dlg, id);
  // Saved before the items go, because emptying and refilling the box can change the entry field.
  // A plain list box has none, and nothing is restored.
  QString typed = edit ? edit->text() : QString();
  WinSendDlgItemMsg(dlg, id, LM_DELETEALL, nullptr, nullptr);
  for (const std::string& item : items)
    WinSendDlgItemMsg(dlg, id, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(item.c_str()));
  if (edit) edit->setText(typed);
}

int SelectedItem(HWND dlg, USHORT id) {
  // The cast keeps the sign of the 16-bit index, so that LIT_NONE compares equal.
  auto sel = static_cast<SHORT>(LONGFROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), nullptr)));
  return sel == LIT_NONE ? -1 : sel;
}

void SetValidator(HWND dlg, USHORT id, QValidator* validator) {
  QLineEdit* edit = LineEditOf(dlg, id);
  if (!edit) {
    // Ownership passed to this function with the call, so without a field to own the validator it
    // is deleted here.
    delete validator;
    return;
  }
  validator->setParent(edit);
  edit->setValidator(validator);
}

QValidator* UnsignedValidator() { return new UnsignedShortValidator; }

QValidator* PatternValidator(const char* regularExpression) {
  return new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(regularExpression)));
}

QValidator* DirectoryValidator() { return new DirectoryTextValidator; }

void Beep() { DosBeep(80, 100); }

std::string ChosenItem(HWND dlg, USHORT id) {
  int at = SelectedItem(dlg, id);
  if (at < 0) return "";
  char buf[64];
  // Text that does not fit into the 64 bytes with its terminator is cut.
  WinSendDlgItemMsg(dlg, id, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(at), sizeof buf), MPFROMP(buf));
  return buf;
}

void ChooseItem(HWND dlg, USHORT id, const std::string& text) {
  auto count = LONGFROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYITEMCOUNT, nullptr, nullptr));
  for (intptr_t i = 0; i < count; ++i) {
    char buf[64];
    WinSendDlgItemMsg(dlg, id, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(i), sizeof buf), MPFROMP(buf));
    // The match is exact and the first one wins. An item longer than 63 bytes is compared in its
    // cut form.
    if (text == buf) {
      WinSendDlgItemMsg(dlg, id, LM_SELECTITEM, MPFROMLONG(i), MPFROMLONG(1));
      return;
    }
  }
  // No item matched, so an earlier selection is cleared rather than left standing.
  WinSendDlgItemMsg(dlg, id, LM_SELECTITEM, MPFROMLONG(LIT_NONE), nullptr);
}

}  // namespace orba::settings
