/*
 * Records the status texts and results reported to it and fills the global configuration with
 * fixed test values. The recorder's methods take one mutex and hand out copies, so a test can read
 * while another thread reports.
 */
#include "support/handshake_fixture.h"

#include <algorithm>

#include "config/config_store.h"
#include "platform/fixed_text.h"

namespace orba::test {

void HandshakeRecorder::Status(const char* text) {
  std::lock_guard lock(mutex_);
  statuses_.emplace_back(text);
}

void HandshakeRecorder::EmsiDone(int result) {
  std::lock_guard lock(mutex_);
  reports_.emplace_back("EMSI", result);
}

void HandshakeRecorder::WazooDone(int result) {
  std::lock_guard lock(mutex_);
  reports_.emplace_back("WaZOO", result);
}

std::vector<std::string> HandshakeRecorder::statuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}

int HandshakeRecorder::Count(std::string_view status) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count(statuses_.begin(), statuses_.end(), status));
}

std::vector<std::pair<std::string, int>> HandshakeRecorder::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

void ConfigureTestSystem() {
  gConfig.Clear();
  MySystem& me = gConfig.mySystem;
  me.mainAddress = {2, 240, 5, 0};
  me.akas[0] = {2, 240, 6, 1};
  me.akas[1] = {1, 100, 1, 0};
  // The hex escape ends at the g only because g is no hex digit; a letter from a to f there would
  // be read as part of it.
  CopyText(me.sysop, "J\xE4ger");
  CopyText(me.systemName, "Back\\Slash BBS");
  CopyText(me.city, "Berlin");
  CopyText(me.phone, "49-30-1234");
  CopyText(me.flags, "CM,XA");
  me.baud = 9600;
  CopyText(gConfig.mail.pickup, "PUA");
  gConfig.others.passwords[0] = {{2, 5020, 999, 0}, "Secret"};
}

int Occurrences(std::string_view text, std::string_view what) {
  int n = 0;
  // The search goes on behind each match, so "aa" occurs once in "aaa". `what` must not be empty,
  // or the position would never move on.
  for (size_t pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

}  // namespace orba::test
