// What each kind of widget shows of the presentation parameters: the colour
// kinds it has, where in its palette each goes, and fonts as values.  Shared
// by the setting of parameters and the dialogs that change them.
#pragma once

#include <QColor>
#include <QFont>
#include <optional>
#include <vector>

#include "platform/pres_param_store.h"
#include "window_internal.h"

namespace orba::detail {

struct ColourKind {
  ULONG type;
  const char* name;  // as the Colours dialog lists it
};

// The colour kinds the window shows, in the order the dialog lists them;
// empty for windows that show none (menus, help).
std::vector<ColourKind> ShownColourKinds(const WindowRecord* rec);
// The colour the window shows now for one of its kinds.
QColor ShownColour(const WindowRecord* rec, ULONG type);
// Puts the record's values on its widget.
void ShowPresParams(WindowRecord* rec);

// A font as a value of PP_FONTNAMESIZE; nullopt when it cannot be one.
std::optional<std::vector<uint8_t>> FontValueOf(const QFont& font);
QFont FontOf(const orba::FontNameSize& font);

}  // namespace orba::detail
