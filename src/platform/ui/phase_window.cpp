/*
 * Passes a phase view's calls on to windows: showing acts on the client's parent, texts go to
 * child fields by id.
 */
#include "platform/phase_window.h"

#include "platform/append_field.h"

void WindowPhaseView::Show(bool visible) { WinShowWindow(WinQueryWindow(client_, QW_PARENT), visible); }

void WindowPhaseView::Append(USHORT field, const char* text) { AppendToField(WinWindowFromID(client_, field), text); }

void WindowPhaseView::SetText(USHORT field, const char* text) { WinSetDlgItemText(client_, field, text); }
