// The profile store: our PrfOpenProfile ... PrfCloseProfile over a file in
// the OS/2 binary profile layout (config/profile_container.h).
//
// A handle holds the whole profile in memory: opening reads the file once,
// writes change the memory, and closing saves the file if anything changed.
// Saving never leaves a half-written profile: the new contents go to a
// temporary file in the same folder, which is flushed to disk and then
// renamed over the old one, under an advisory write lock (fcntl) on the
// profile so that two writers take turns.  A new profile file gets mode 0600,
// since it holds session passwords; a replaced one keeps its mode.
//
// Names are compared exactly (case counts).  A handle is used by one thread.
#pragma once

#include <string>

#include "platform/pm_types.h"

struct ProfileHandle;
using HINI = ProfileHandle*;

// Opens the profile `fileName`.  A file that does not exist opens as an empty
// profile and is created when a value is written and the profile closed.
// Returns nullptr when the file cannot be read or is not a profile, with the
// reason in `whyNot`.
HINI PrfOpenProfile(const char* fileName, std::string* whyNot = nullptr);

// Opens `fileName` as a new, empty profile that replaces the file when it is
// closed; until then the old file stays as it was.  Returns nullptr when the
// file could not be written (its folder is missing or not writable).
HINI PrfCreateProfile(const char* fileName, std::string* whyNot = nullptr);

// The size of the value under `app` and `key`; false when it is missing.
// With `key` null: the size of the list of the application's key names; with
// `app` null: the size of the list of application names.
[[nodiscard]] bool PrfQueryProfileSize(HINI ini, const char* app, const char* key, ULONG* size);

// Copies the value into `buffer`; `*size` gives the buffer's size and comes
// back as the number of bytes copied.  A longer value is cut to the buffer,
// a shorter one leaves the rest of the buffer as it was.  False when the key
// is missing.  With `key` null the value is the application's key names,
// with `app` null the application names: each name with its NUL, and one
// more NUL at the end.
[[nodiscard]] bool PrfQueryProfileData(HINI ini, const char* app, const char* key, void* buffer, ULONG* size);

// Stores `size` bytes under `app` and `key`.  With no data (null or size 0)
// the key is removed; with `key` null the whole application is removed.
// False for values longer than 65535 bytes and for empty names.
[[nodiscard]] bool PrfWriteProfileData(HINI ini, const char* app, const char* key, const void* data, ULONG size);

// Saves the file if it changed and frees the handle.  False when saving
// failed (the old file is then untouched); `whyNot` says why.
[[nodiscard]] bool PrfCloseProfile(HINI ini, std::string* whyNot = nullptr);
