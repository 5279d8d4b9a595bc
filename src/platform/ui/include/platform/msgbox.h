// Message boxes.  Callable from any thread: a worker's box is shown by the
// main thread while the worker waits, and the wait ends (result MBID_ERROR)
// when the worker is asked to stop.
#pragma once

#include <functional>
#include <string>

#include "platform/window.h"

// Buttons (one of) ...
inline constexpr ULONG MB_OK = 0x0000;
inline constexpr ULONG MB_OKCANCEL = 0x0001;
inline constexpr ULONG MB_RETRYCANCEL = 0x0002;
inline constexpr ULONG MB_ABORTRETRYIGNORE = 0x0003;
inline constexpr ULONG MB_YESNO = 0x0004;
inline constexpr ULONG MB_YESNOCANCEL = 0x0005;
inline constexpr ULONG MB_CANCEL = 0x0006;
inline constexpr ULONG MB_ENTER = 0x0007;
inline constexpr ULONG MB_ENTERCANCEL = 0x0008;
inline constexpr ULONG MB_BUTTONS = 0x000F;
// ... an icon (one of) ...
inline constexpr ULONG MB_NOICON = 0x0000;
inline constexpr ULONG MB_QUERY = 0x0010;
inline constexpr ULONG MB_WARNING = 0x0020;
inline constexpr ULONG MB_INFORMATION = 0x0030;
inline constexpr ULONG MB_ERROR = 0x0040;
inline constexpr ULONG MB_ICONS = 0x00F0;
// ... and options.
inline constexpr ULONG MB_DEFBUTTON2 = 0x0100;
inline constexpr ULONG MB_APPLMODAL = 0x0000;
inline constexpr ULONG MB_HELP = 0x2000;
inline constexpr ULONG MB_MOVEABLE = 0x4000;

// Results: the MBID_* answers of pm_types.h.

// Shows a modal box owned by `owner` (0: the active window) and returns the
// pressed button.  The Help button shows the help panel of `id` and leaves
// the box open.
ULONG WinMessageBox(HWND parent, HWND owner, const char* text, const char* title, USHORT id, ULONG style);

// What a box asked; tests answer it through the hook.
struct MessageBoxRequest {
  HWND owner;
  std::string text;
  std::string title;
  USHORT id;
  ULONG style;
};
// While a hook is set, boxes are not shown: the hook's result is the
// pressed button.  Empty to remove.
void SetMessageBoxHook(std::function<ULONG(const MessageBoxRequest&)> hook);

// For a program that runs where no one can answer a box (without a
// display, from cron): from now on a box is not shown and nothing waits on
// it.  Its text goes to standard error as one line and to the log
// ("<title>: <text>"; ErrorBox's own box is logged by ErrorBox), and it
// takes its default button.  A test's hook still answers first.
void SetNoOneToAnswer();

// Makes ErrorBox (log.h) show its box: title "Errore fatalo!", an Enter
// button, the error icon, owned by `owner` (the main client once it exists).
void InstallErrorBoxPresenter(HWND owner);
