#include "platform/phase_window.h"

#include <cstring>

#include "platform/append_field.h"
#include "platform/atoms.h"
#include "platform/help.h"

void AppendStatusAtom(HWND field, HATOMTBL table, ATOM atom) {
  char text[100 + 1];
  WinQueryAtomName(table, atom, text, 100);
  WinDeleteAtom(table, atom);
  strcat(text, "\n");
  AppendToField(field, text);
}

void PostStatusText(HWND window, HATOMTBL table, const char* text, USHORT controlId) {
  ATOM atom = WinAddAtom(table, text);
  WinPostMsgRetry(window, UM_STATUS_TEXT, MPFROMLONG(atom), MPFROMLONG(controlId));
}
