// The configuration store in its profile file: application "Orba", one
// binary value per record under a key of the record's name, each table as a
// count key ("A_COMPort") and an entries key ("COMPort").
//
// Called on the main thread while no worker runs (start-up, the settings
// notebook, the save request at exit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_store.h"

inline constexpr const char* kProfileApp = "Orba";

// Fills gConfig from the profile.  True only when every key up to and
// including "MainWinSWP" was found; what was not read stays zero.  COM port
// entries come back with the fixed line values (write time-out 6000, read
// time-out 0, no replacement characters, XON 0x11, XOFF 0x13).  A damaged
// "PresParams" value is dropped: the store starts empty.
[[nodiscard]] bool ReadProfile(const char* fileName);

// Replaces the profile with the whole of gConfig.  False when nothing could
// be written; the old file is then untouched, and an error box (logged too)
// says why.
[[nodiscard]] bool WriteProfile(const char* fileName);

// The same for any store.  `forUse` applies the fixed COM line values and
// drops a damaged "PresParams" value; the profile tool reads without them,
// to show what is stored.  `problem` says
// what was missing or went wrong.
[[nodiscard]] bool ReadConfig(const char* fileName, ConfigStore& store, bool forUse, std::string* problem = nullptr);
[[nodiscard]] bool WriteConfig(const char* fileName, const ConfigStore& store, std::string* problem = nullptr);

// The presentation-parameter chain as it is stored: the buffer's records up
// to its zero length, then the 16-bit zero.  The walk stops at the buffer's
// end; a record that runs past it ends the chain before it, as does one
// that would make the chain longer than a profile value can be.
std::vector<uint8_t> StoredPresParams(const std::vector<uint8_t>& buffer);
