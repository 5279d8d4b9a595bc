// Small helpers the settings pages share on top of the window layer: texts
// of dialog items as std::string, list and combination boxes filled from a
// list, validators that keep entry fields to what their record can hold,
// and the beep of a refused action.  Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

class QValidator;

namespace orba::settings {

// Labels and other items that are never addressed.
inline constexpr USHORT kNoId = 0xFFFF;

void SetItemText(HWND dlg, USHORT id, const std::string& text);
// The item's text, at most `limit` bytes.
std::string ItemText(HWND dlg, USHORT id, size_t limit);
void SetTextLimit(HWND dlg, USHORT id, int limit);
bool IsChecked(HWND dlg, USHORT id);
void SetChecked(HWND dlg, USHORT id, bool on);

// Replaces the items of a list or combination box; a combination box keeps
// the text of its entry field.
void ShowList(HWND dlg, USHORT id, const std::vector<std::string>& items);
// The index of the selected item, or -1.
int SelectedItem(HWND dlg, USHORT id);

// Entry-field kinds: the field refuses keys that would make its text
// something the record cannot hold.  `validator` is owned by the field.
void SetValidator(HWND dlg, USHORT id, QValidator* validator);
QValidator* UnsignedValidator();            // 0 to 65535
QValidator* PatternValidator(const char* regularExpression);
QValidator* DirectoryValidator();           // leaves room for the separator

// A refused action.
void Beep();

// A pick list (a combination box without entry field): the chosen item's
// text ("" when none), and choosing the item with a given text (none when
// no item has it).
std::string ChosenItem(HWND dlg, USHORT id);
void ChooseItem(HWND dlg, USHORT id, const std::string& text);

// A page's instance data lives in window word 0 from WM_INITDLG to
// WM_DESTROY.
template <typename Data>
Data* DataOf(HWND page) {
  return static_cast<Data*>(WinQueryWindowPtr(page, QWL_USER));
}
template <typename Data>
Data* AttachData(HWND page) {
  auto* data = new Data();
  WinSetWindowPtr(page, QWL_USER, data);
  return data;
}
template <typename Data>
void ReleaseData(HWND page) {
  delete DataOf<Data>(page);
  WinSetWindowPtr(page, QWL_USER, nullptr);
}

}  // namespace orba::settings
