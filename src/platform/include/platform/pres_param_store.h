// Presentation parameters: the fonts and colours a user gives a window, and
// the store that keeps them across runs (the profile's "PresParams" value).
// Qt-free; the window layer (platform/pres_params.h) shows them on widgets.
//
// The store is a block of bytes, all numbers little-endian: window records
// back to back, ended by a 16-bit 0.  One record:
//
//   u16  record length, this field included
//   u16  offset of the parameter block: 4 + 2 x the number of ids
//   u16  ids: the window's id, its parent's, and so on up to and including
//        the desktop's
//   u32  bytes of the entries that follow
//        entries: u32 attribute type, u32 value length, the value
//
// A record belongs to every window with its chain of ids (several Terminal
// windows share one).  The block may be larger than its records: its size is
// the store's capacity, and what lies behind the ending 0 means nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/pm_types.h"

// Attribute types.  Colours are RGB values, 4 bytes 0x00RRGGBB; the font is
// the text "points.face" with its terminating zero, the face optionally
// followed by ".Bold", ".Italic", ".Underscore" and ".Strikeout".
inline constexpr ULONG PP_FOREGROUNDCOLOR = 1;
inline constexpr ULONG PP_BACKGROUNDCOLOR = 3;
inline constexpr ULONG PP_HILITEFOREGROUNDCOLOR = 5;
inline constexpr ULONG PP_HILITEBACKGROUNDCOLOR = 7;
inline constexpr ULONG PP_DISABLEDFOREGROUNDCOLOR = 9;
inline constexpr ULONG PP_DISABLEDBACKGROUNDCOLOR = 11;
inline constexpr ULONG PP_BORDERCOLOR = 13;
inline constexpr ULONG PP_FONTNAMESIZE = 15;
inline constexpr ULONG PP_ACTIVECOLOR = 18;
inline constexpr ULONG PP_INACTIVECOLOR = 20;
inline constexpr ULONG PP_ACTIVETEXTFGNDCOLOR = 22;
inline constexpr ULONG PP_ACTIVETEXTBGNDCOLOR = 24;
inline constexpr ULONG PP_INACTIVETEXTFGNDCOLOR = 26;
inline constexpr ULONG PP_INACTIVETEXTBGNDCOLOR = 28;
inline constexpr ULONG PP_SHADOW = 30;
inline constexpr ULONG PP_MENUFOREGROUNDCOLOR = 31;
inline constexpr ULONG PP_MENUBACKGROUNDCOLOR = 33;
inline constexpr ULONG PP_MENUHILITEFGNDCOLOR = 35;
inline constexpr ULONG PP_MENUHILITEBGNDCOLOR = 37;
inline constexpr ULONG PP_MENUDISABLEDFGNDCOLOR = 39;
inline constexpr ULONG PP_MENUDISABLEDBGNDCOLOR = 41;

// The types a window's record keeps, in the order they are written.
inline constexpr ULONG kSavedPresParamTypes[] = {
    PP_FOREGROUNDCOLOR,       PP_BACKGROUNDCOLOR,       PP_HILITEFOREGROUNDCOLOR, PP_HILITEBACKGROUNDCOLOR,
    PP_DISABLEDFOREGROUNDCOLOR, PP_DISABLEDBACKGROUNDCOLOR, PP_BORDERCOLOR,        PP_FONTNAMESIZE,
    PP_ACTIVECOLOR,           PP_INACTIVECOLOR,         PP_ACTIVETEXTFGNDCOLOR,   PP_ACTIVETEXTBGNDCOLOR,
    PP_INACTIVETEXTFGNDCOLOR, PP_INACTIVETEXTBGNDCOLOR, PP_SHADOW,                PP_MENUFOREGROUNDCOLOR,
    PP_MENUBACKGROUNDCOLOR,   PP_MENUHILITEFGNDCOLOR,   PP_MENUHILITEBGNDCOLOR,   PP_MENUDISABLEDFGNDCOLOR,
    PP_MENUDISABLEDBGNDCOLOR};

namespace orba {

// The longest value of one parameter.
inline constexpr size_t kMaxPresParamValue = 200;
// The store of a start without a profile value: room and no record.
inline constexpr size_t kEmptyPresParamStoreSize = 100;
// A store with less room than this for the next record grows first, to its
// used size plus kPresParamGrowth.
inline constexpr size_t kPresParamRoomForRecord = 200;
inline constexpr size_t kPresParamGrowth = 500;

// A window's chain of ids: its own first, the desktop's last.
using WindowIds = std::vector<USHORT>;

struct PresParam {
  ULONG type;
  std::vector<uint8_t> value;
  bool operator==(const PresParam&) const = default;
};
using PresParams = std::vector<PresParam>;

bool IsColourPresParam(ULONG type);
// Whether `value` is one a window can take for `type`: a colour, a font
// text, or for other types any value of at most kMaxPresParamValue bytes.
bool IsValidPresParamValue(ULONG type, std::span<const uint8_t> value);

// The bytes the records use from the start, with the ending 16-bit 0.  The
// walk stops before the first record that is damaged (its lengths or a value
// do not add up) or that would take the chain past `limit` bytes.
size_t UsedPresParamBytes(std::span<const uint8_t> store, size_t limit = SIZE_MAX);
// Every record is whole and the ending 0 lies inside the block.
bool IsValidPresParamStore(std::span<const uint8_t> store);

// The parameters of the record with exactly these ids, in stored order;
// nullopt when there is none.  A damaged record is never returned.
std::optional<PresParams> FindPresParams(std::span<const uint8_t> store, const WindowIds& ids);
// Replaces the record of `ids`: removes the one it had (the records behind
// it move down) and, when `params` is not empty, appends a new one at the
// end.  Grows the block as described above; a damaged tail is dropped, and
// the block never shrinks.
void PutPresParams(std::vector<uint8_t>* store, const WindowIds& ids, const PresParams& params);

// Values of the two kinds.
std::vector<uint8_t> ColourValue(uint32_t rgb);
std::optional<uint32_t> ColourFromValue(std::span<const uint8_t> value);

struct FontNameSize {
  int points = 0;
  std::string face;
  bool bold = false, italic = false, underscore = false, strikeout = false;
};
// nullopt when the font does not fit a value (a face too long, no size).
std::optional<std::vector<uint8_t>> FontValue(const FontNameSize& font);
std::optional<FontNameSize> FontFromValue(std::span<const uint8_t> value);
// The same from text without the terminating zero ("10.DejaVu Sans.Bold").
std::optional<FontNameSize> FontFromText(std::string_view text);

}  // namespace orba
