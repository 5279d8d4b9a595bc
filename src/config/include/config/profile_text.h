// The profile's text form, for people and scripts (the orba-profile tool):
// an INI-like text with one section per record or table entry and one line
// "field = value" per field, named as the record's fields are.
//
//   [MySystem] [Others] [Paths] [Mail] [Launch] [MainWinSWP] [PresParams]
//   [COMPort 1] [ISDNPort 1] [Modem 1] [ISDN 1] ...  (entries counted from 1)
//
// Values: addresses "zone:net/node.point" with "*" for -1; numbers in
// decimal; the three COM flag bytes as two hex digits; texts as they are.  A
// text that cannot be shown plainly (empty is fine; leading or trailing
// blanks, control characters, a leading quote) is quoted, with \" \\ and \xHH
// escapes.  A text whose field holds bytes other than zero after its
// terminator is quoted and followed by "tail" and those bytes in hex, up to
// the last one that is not zero: sysop = "Anna" tail 78.  A list field is
// one line per slot in slot order, up to the last slot that is not zero.
// The unused bytes of the port entries appear as "unused = HEX" only when
// they are not zero.  [PresParams] holds the stored chain as "chain = HEX"
// lines; it is shown and taken only when savePresParams is not 0.
//
// What a text leaves out is zero, as in a fresh store.  Formatting and then
// parsing gives the same store, byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "config/config_store.h"

std::string FormatProfileText(const ConfigStore& store);

struct ProfileTextError {
  int line = 0;        // counted from 1
  std::string field;   // the field or section the line names
  std::string message;
};

// Parses `text` into `store` (cleared first).  On a bad line returns false
// with the line, the field and what is wrong; `store` is then incomplete.
[[nodiscard]] bool ParseProfileText(std::string_view text, ConfigStore* store, ProfileTextError* error);

// The number of session passwords in a store (entries of Others up to the
// last one that is not zero), for warning about a text that shows them.
int CountPasswords(const ConfigStore& store);
