// Atom tables: a worker hands a status text to its window as an atom.  Each
// phase window owns one table; tables are safe to use from any thread.
// Texts are kept up to 99 characters (the reader's buffer is 100 bytes).
#pragma once

#include <cstddef>

#include "platform/pm_types.h"

HATOMTBL WinCreateAtomTable();
void WinDestroyAtomTable(HATOMTBL table);
// Adds `text` (cut to 99 characters); 0 when the table is full or null.
// Adding a text that is already there returns its atom and counts a use.
ATOM WinAddAtom(HATOMTBL table, const char* text);
// Copies the atom's text into buf (size bytes, terminated); returns its
// length, 0 for an unknown atom.
ULONG WinQueryAtomName(HATOMTBL table, ATOM atom, char* buf, ULONG size);
// Drops one use; the atom is gone after its last use is dropped.
ATOM WinDeleteAtom(HATOMTBL table, ATOM atom);
