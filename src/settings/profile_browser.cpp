/*
 * Steps through a table one entry at a time, moving values between page and table through the
 * descriptor's callbacks. The position counts from 1, the callbacks' indexes from 0. Next and
 * Previous store the page before refilling it, or edits would be lost.
 */
#include "settings/profile_browser.h"

#include <cstdio>

#include "platform/fixed_text.h"

namespace orba::settings {

void ProfileBrowser::Init(ProfileDescriptor descriptor) {
  d_ = std::move(descriptor);
  position_ = 0;
  if (d_.table.count() != 0) {
    d_.fill(0);
    position_ = 1;
  } else if (d_.blank) {
    d_.blank();
  }
}

bool ProfileBrowser::Add() {
  if (!Ready() || d_.table.count() >= d_.table.capacity) return false;
  d_.table.append();
  size_t count = d_.table.count();
  // The page must be stored before fill overwrites it.
  d_.store(count - 1);
  position_ = count;
  d_.fill(count - 1);
  return true;
}

bool ProfileBrowser::Delete() {
  if (position_ == 0) return false;
  size_t count = d_.table.count();
  d_.table.remove(position_ - 1);
  // The count predates the removal: deleting 3 of 3 shows entry 2, deleting 1 of 3 stays at 1.
  if (position_ == count) --position_;
  if (position_ != 0) d_.fill(position_ - 1);
  return true;
}

bool ProfileBrowser::Next() {
  if (position_ == 0 || position_ >= d_.table.count()) return false;
  d_.store(position_ - 1);
  d_.fill(position_);
  ++position_;
  return true;
}

bool ProfileBrowser::Previous() {
  if (position_ < 2) return false;
  d_.store(position_ - 1);
  d_.fill(position_ - 2);
  --position_;
  return true;
}

void ProfileBrowser::Store() {
  if (position_ != 0) d_.store(position_ - 1);
}

std::string ProfileBrowser::Counter() const {
  char buf[32];
  FormatText(buf, "%zu/%zu", position_, Ready() ? d_.table.count() : 0);
  return buf;
}

}  // namespace orba::settings
