/*
 * Plays the far end of a line in virtual time and collects what the engine reports. Each queued
 * byte carries its arrival time, and a read takes only bytes whose time has come. A write calls
 * the peer at once, and its answers join the queue; when nothing has arrived, waiting moves the
 * shared clock instead of blocking. The sink guards its lists with one mutex and hands out copies.
 */
#include "scripted_line.h"

#include <algorithm>

#include "config/config_store.h"
#include "platform/fixed_text.h"

namespace orba::test {

void ScriptedLine::Send(std::string_view bytes, int64_t delayMs) {
  int64_t at = clock_.NowMs() + delayMs;
  // Arrivals stay in time order: a later Send never overtakes an earlier one.
  if (!incoming_.empty()) at = std::max(at, incoming_.back().at);
  for (char c : bytes) incoming_.push_back({at, c});
}

int ScriptedLine::Write(const void* buf, uint32_t count, uint32_t* written) {
  std::string_view bytes(static_cast<const char*>(buf), count);
  written_.append(bytes);
  *written = count;
  if (peer) peer(bytes);
  return 0;
}

size_t ScriptedLine::Arrived() const {
  // Stops at the first byte still to come; the count is right because Send keeps the queue in time
  // order.
  size_t n = 0;
  while (n < incoming_.size() && incoming_[n].at <= clock_.NowMs()) ++n;
  return n;
}

int ScriptedLine::Read(void* buf, uint32_t count, uint32_t* read) {
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, Arrived()));
  auto* out = static_cast<char*>(buf);
  for (uint32_t i = 0; i < n; ++i) {
    out[i] = incoming_.front().byte;
    incoming_.pop_front();
  }
  *read = n;
  return 0;
}

// Clamped because 65536 would wrap to 0 and look like an empty line.
uint16_t ScriptedLine::RxCount() { return static_cast<uint16_t>(std::min<size_t>(Arrived(), 0xFFFF)); }

bool ScriptedLine::WaitForInput(int timeoutMs) {
  if (Arrived() > 0) return true;
  int64_t until = clock_.NowMs() + timeoutMs;
  // A byte due within the timeout ends the wait at its own arrival time, not at the end of the
  // timeout.
  if (!incoming_.empty() && incoming_.front().at <= until) {
    clock_.AdvanceTo(incoming_.front().at);
    return true;
  }
  clock_.AdvanceTo(until);
  return false;
}

int ScriptedLine::FlushInput() {
  // Bytes still on their way survive a flush.
  size_t n = Arrived();
  incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<std::ptrdiff_t>(n));
  return 0;
}

void RecordingSink::Status(const char* text) {
  std::lock_guard lock(mutex_);
  statuses_.emplace_back(text);
}

void RecordingSink::EmsiDone(int result) {
  std::lock_guard lock(mutex_);
  reports_.emplace_back("EMSI", result);
}

void RecordingSink::WazooDone(int result) {
  std::lock_guard lock(mutex_);
  reports_.emplace_back("WaZOO", result);
}

std::vector<std::string> RecordingSink::statuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}

int RecordingSink::Count(std::string_view status) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count(statuses_.begin(), statuses_.end(), status));
}

std::vector<std::pair<std::string, int>> RecordingSink::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

void ConfigureTestSystem() {
  gConfig.Clear();
  MySystem& me = gConfig.mySystem;
  me.mainAddress = {2, 240, 5, 0};
  me.akas[0] = {2, 240, 6, 1};
  me.akas[1] = {1, 100, 1, 0};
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
  // Matches do not overlap. `what` must not be empty, or the search would never move on.
  for (size_t pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

}  // namespace orba::test
