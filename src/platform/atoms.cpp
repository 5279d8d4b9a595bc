/*
 * Keeps two maps in step under the table's mutex: one from atom to text and use count, one from
 * text back to atom. Adding a known text raises its count, and deleting lowers it until both
 * entries go.
 */
#include "platform/atoms.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

// The atoms by number and by text, both hashed.
struct AtomTable {
  struct Entry {
    std::string text;
    int uses = 0;
  };
  std::mutex mutex;
  std::unordered_map<ATOM, Entry> atoms;
  std::unordered_map<std::string, ATOM> byText;
  ATOM next = 1;
};

namespace {
constexpr size_t kMaxAtomText = 99;
}

HATOMTBL WinCreateAtomTable() { return new AtomTable; }

// Takes no lock, so every other thread must be done with the table first.
void WinDestroyAtomTable(HATOMTBL table) { delete table; }

ATOM WinAddAtom(HATOMTBL table, const char* text) {
  if (!table || !text) return 0;
  // Cutting comes before the lookup, so texts that differ only after character 99 share an atom.
  std::string t(text, strnlen(text, kMaxAtomText));
  std::lock_guard lock(table->mutex);
  if (auto known = table->byText.find(t); known != table->byText.end()) {
    ++table->atoms.at(known->second).uses;
    return known->second;
  }
  // Leaves at least one of the numbers 1 to 0xFFFF free, so the search below ends.
  if (table->atoms.size() >= 0xFFFE) return 0;
  while (table->next == 0 || table->atoms.count(table->next)) ++table->next;
  ATOM atom = table->next++;
  // Copies the text, so it must precede the move.
  table->byText.emplace(t, atom);
  table->atoms[atom] = {std::move(t), 1};
  return atom;
}

ULONG WinQueryAtomName(HATOMTBL table, ATOM atom, char* buf, ULONG size) {
  if (!table || !buf || size == 0) return 0;
  std::lock_guard lock(table->mutex);
  auto it = table->atoms.find(atom);
  if (it == table->atoms.end()) {
    buf[0] = '\0';
    return 0;
  }
  ULONG n = static_cast<ULONG>(it->second.text.size());
  // With size 10, a 99-character text gives 9 characters plus the terminator.
  if (n > size - 1) n = size - 1;
  std::memcpy(buf, it->second.text.data(), n);
  buf[n] = '\0';
  return n;
}

ATOM WinDeleteAtom(HATOMTBL table, ATOM atom) {
  if (!table) return atom;
  std::lock_guard lock(table->mutex);
  auto it = table->atoms.find(atom);
  if (it == table->atoms.end()) return atom;
  if (--it->second.uses <= 0) {
    // Must come first: the key lives in the entry erased next.
    table->byText.erase(it->second.text);
    table->atoms.erase(it);
  }
  return 0;
}
