// Presentation parameters of windows: the fonts and colours a window shows,
// set and queried by attribute type (the types and values are in
// platform/pres_param_store.h), kept across runs in the store, and changed
// by the user.  Main thread only.
//
// Each window keeps the values set on it; the widget shows those its kind
// has:
//   fields, lists, containers, combination boxes: foreground and background
//     of the text, the highlighted (selected) text's two, the disabled two;
//   texts, buttons, check boxes, clients, dialogs: foreground, background,
//     the disabled two;
//   inner frames: the active and the inactive title bar;
//   all of them: the font, which their children without a font of their own
//     take too.
// Other types are kept and answered, and shown by none.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/pres_param_store.h"
#include "platform/window.h"

// WinQueryPresParam: only the window's own value, not one of its parents.
inline constexpr ULONG QPF_NOINHERIT = 0x0001;

// Gives the window `cb` bytes at `value` for attribute `type` and shows it.
// FALSE for an unknown window or a value the type cannot take.
BOOL WinSetPresParam(HWND hwnd, ULONG type, ULONG cb, const void* value);
// The window's value of `type1`, or when it has none of `type2` (0 for no
// second type), copied into `buffer` (at most `cb` bytes); the type found
// goes to `*foundType` (may be null).  Without QPF_NOINHERIT a window that
// has neither takes its parent's, and so on up.  The bytes copied, 0 when
// none was found.
ULONG WinQueryPresParam(HWND hwnd, ULONG type1, ULONG type2, ULONG* foundType, ULONG cb, void* buffer,
                        ULONG options);
// The window goes back to what its parent gives it.
BOOL WinRemovePresParam(HWND hwnd, ULONG type);

// The window's chain of ids: its own id, its parent's, and so on, and last
// the desktop's (0).
orba::WindowIds WindowIdChain(HWND hwnd);

// Saves the window and then each of its descendants into the store: a
// window's record is replaced by one with its own values, in the store's
// attribute order, or removed when it has none.
void SavePresParams(HWND window, std::vector<uint8_t>* store);
// Sets the values of each stored record on the window and its descendants.
void RestorePresParams(HWND window, std::span<const uint8_t> store);

// Lets the user change the fonts and colours of the window and its
// descendants: "Font..." and "Colours..." in their context menus (after the
// items of a field's own menu; inner frames have them in their system
// menu), a colour dragged onto them (its background, with Ctrl held its
// foreground) and a font dragged as text in the form "10.DejaVu Sans" onto
// those that take no text themselves.  A window with a popup menu of its
// own shows it instead; add the items to it with AppendPresParamItems.
void OfferPresParamChanges(HWND window);
// Appends a separator, "Font..." and "Colours..." to a popup menu; they
// change `target`.
void AppendPresParamItems(HWND menu, HWND target);

// The font dialog for the window; TRUE when the user chose a font.
BOOL ChooseFontFor(HWND hwnd);
// The "Colours" dialog: each colour kind the window shows, with the colour
// dialog to change it and a way back to the inherited one.  TRUE when the
// user pressed OK.
BOOL ChooseColoursFor(HWND hwnd);
