// The profile browser: one entry of a table at a time on a page, with Add,
// Delete and the two step buttons.  The same rules serve the four tables
// (COM ports, ISDN ports, modem profiles, ISDN profiles); what differs is
// the descriptor's table and its fill and store operations.  Qt-free.
//
// Main thread only.  Commands return false when they refuse (the page beeps);
// a refused command changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/config_store.h"

namespace orba::settings {

// What the browser may do with a table.
struct ProfileTable {
  std::function<size_t()> count;
  // The most entries the table may have: what one profile value can store.
  size_t capacity = 0;
  // Adds one entry at the end.  A new entry starts zeroed except for what
  // the table's users expect to be set up (see NewComPort).
  std::function<void()> append;
  // Removes entry i; the entries after it move down one place.
  std::function<void(size_t)> remove;
};

// Handed to a page with UM_PAGE_INIT.
struct ProfileDescriptor {
  ProfileTable table;
  std::function<void(size_t)> fill;   // entry i onto the page
  std::function<void(size_t)> store;  // the page into entry i
  // Puts a new entry's values onto the page.  An empty table shows them, so
  // the first Add starts from sensible choices rather than blank boxes.
  std::function<void()> blank;
};

// A ProfileTable over one of the store's vectors.
template <typename Entry>
ProfileTable TableOf(std::vector<Entry>* entries, void (*init)(Entry*) = nullptr) {
  return {[entries] { return entries->size(); }, MaxTableEntries<Entry>(),
          [entries, init] {
            Entry e{};
            if (init) init(&e);
            entries->push_back(e);
          },
          [entries](size_t i) { entries->erase(entries->begin() + static_cast<std::ptrdiff_t>(i)); }};
}

class ProfileBrowser {
 public:
  // UM_PAGE_INIT: takes the descriptor; shows entry 0 if there is one,
  // else a new entry's values.
  void Init(ProfileDescriptor descriptor);
  // A new entry at the end made from what the page shows; the entry shown
  // before is not stored, so edits to it go into the new entry only.
  // Refused when the table is full.  Before Init every command is refused.
  bool Add();
  // Removes the entry shown and shows its successor (or its predecessor when
  // it was the last).  After the last one is gone the page keeps its values
  // with nothing shown, and they are stored nowhere.
  bool Delete();
  // Store the page into the entry shown, then show the next or previous one.
  bool Next();
  bool Previous();
  // UM_PAGE_STORE: stores the page into the entry shown, if any.
  void Store();

  // The entry shown, counted from 1; 0 when none is.
  size_t position() const { return position_; }
  // "%d/%d": position and count ("0/0" before Init).
  std::string Counter() const;

 private:
  // The page has its descriptor (UM_PAGE_INIT has come).
  bool Ready() const { return static_cast<bool>(d_.table.count); }

  ProfileDescriptor d_;
  size_t position_ = 0;
};

}  // namespace orba::settings
