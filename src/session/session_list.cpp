#include "session/session_list.h"

#include <algorithm>
#include <ctime>

#include "config/config_store.h"
#include "entry_texts.h"
#include "fido/address.h"
#include "mail/cleanup.h"
#include "platform/log.h"
#include "session/scheduler.h"
#include "session/session_result.h"

SessionList::SessionList(HWND listWindow, SessionListHooks hooks) : listWindow_(listWindow), hooks_(std::move(hooks)) {}

SessionList::~SessionList() {
  for (auto& entry : entries_) {
    entry->status = 'W';
    CleanUpEntry(entry.get(), CLEANUP_DISCARD);
  }
}

int64_t SessionList::Now() const { return hooks_.now ? hooks_.now() : static_cast<int64_t>(time(nullptr)); }

namespace {

// Where an address is filed: the four fields, or kAnyAddressKey for an
// address with an "any" field, which CompareAddress matches with others.
constexpr uint64_t kAnyAddressKey = ~uint64_t{0};

bool HasAnyField(const FidoAddress& a) { return a.zone == -1 || a.net == -1 || a.node == -1 || a.point == -1; }

uint64_t AddressKey(const FidoAddress& a) {
  if (HasAnyField(a)) return kAnyAddressKey;
  auto field = [](int16_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v)); };
  return field(a.zone) << 48 | field(a.net) << 32 | field(a.node) << 16 | field(a.point);
}

}  // namespace

bool SessionList::Contains(const SessionEntry* entry) const { return listed_.count(entry) != 0; }

void SessionList::FileByAddress(SessionEntry* entry) {
  uint64_t key = AddressKey(entry->node.address);
  listed_.at(entry).addressKey = key;
  byAddress_[key].push_back(entry);
}

void SessionList::UnfileByAddress(SessionEntry* entry) {
  auto bucket = byAddress_.find(listed_.at(entry).addressKey);
  if (bucket == byAddress_.end()) return;
  std::vector<SessionEntry*>& entries = bucket->second;
  entries.erase(std::find(entries.begin(), entries.end(), entry));
  if (entries.empty()) byAddress_.erase(bucket);
}

SessionEntry* SessionList::FindQueued(const FidoAddress& address) const {
  if (HasAnyField(address)) {
    // An "any" field matches every address: the list is walked from the top.
    for (const auto& entry : entries_) {
      if (CompareAddress(entry->node.address, address) == 0 && entry->status != 'A') return entry.get();
    }
    return nullptr;
  }
  // The newest match among the entries of the exact address and those with
  // an "any" field.
  SessionEntry* found = nullptr;
  uint64_t foundOrder = 0;
  for (uint64_t key : {AddressKey(address), kAnyAddressKey}) {
    auto bucket = byAddress_.find(key);
    if (bucket == byAddress_.end()) continue;
    const std::vector<SessionEntry*>& entries = bucket->second;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      SessionEntry* entry = *it;
      if (entry->status == 'A' || CompareAddress(entry->node.address, address) != 0) continue;
      uint64_t order = listed_.at(entry).order;
      if (found == nullptr || order > foundOrder) {
        found = entry;
        foundOrder = order;
      }
      break;
    }
  }
  return found;
}

std::vector<HWND> SessionList::RunningSessions() const {
  std::vector<HWND> running;
  for (const auto& e : entries_)
    if (e->status == 'A' && e->sessionWindow != nullptr) running.push_back(e->sessionWindow);
  return running;
}

void SessionList::EntryChanged(SessionEntry* entry) {
  BuildColumnTexts(entry);
  if (hooks_.entryChanged) hooks_.entryChanged(entry);
}

// The first hit wins, and node stays untouched without one. The results array passes to this
// method, which frees it in either case.
bool SessionList::LookUp(const FidoAddress& address, NodeRecord* node) {
  NodelistRequest lookUp{};
  lookUp.keyKind = KeyKind::kAddress;
  lookUp.key.address = address;
  if (hooks_.lookUpNodes) hooks_.lookUpNodes(&lookUp);
  bool found = lookUp.count > 0 && lookUp.results != nullptr;
  if (found) *node = lookUp.results[0];
  delete[] lookUp.results;
  return found;
}

SessionEntry* SessionList::QueueNode(const QueueRequest& request) {
  if (SessionEntry* entry = FindQueued(request.address)) {
    entry->status = request.status;
    // A node that could not be dialled may be in a newer nodelist now.
    if (entry->node.phone[0] == '\0') {
      UnfileByAddress(entry);
      LookUp(request.address, &entry->node);
      FileByAddress(entry);
    }
    EntryChanged(entry);
    return entry;
  }
  int highestSeqNo = seqNos_.empty() ? -1 : *seqNos_.rbegin();

  auto entry = std::make_unique<SessionEntry>();
  *entry = {};
  entry->seqNo = static_cast<uint16_t>(highestSeqNo + 1);
  entry->status = request.status;
  entry->tries = 0;

  if (!LookUp(request.address, &entry->node)) {
    // A node the nodelist does not know keeps the address asked for and no
    // phone number: files can be queued for it, and the scheduler leaves it
    // alone until it is queued again with a nodelist that has it.
    entry->node.address = request.address;
    std::string text = FormatAddressWithPoint(request.address);
    WriteLog("Node %s not found in nodelist", text.c_str());
  }

  BuildColumnTexts(entry.get());
  entries_.push_front(std::move(entry));
  SessionEntry* created = entries_.front().get();
  listed_[created] = Listed{entries_.begin(), nextOrder_++, kAnyAddressKey};
  FileByAddress(created);
  seqNos_.insert(created->seqNo);
  if (hooks_.entryInserted) hooks_.entryInserted(created);
  return created;
}

void SessionList::Tick() {
  SchedulerPass pass(Now());
  for (auto& e : entries_) {
    SessionEntry* entry = e.get();
    if (entry->status != 'W' && entry->status != 'E') continue;
    const std::string& why = pass.WhyNeverCalled(*entry);
    auto logged = neverCalled_.find(entry);
    static const std::string kCallable;
    const std::string& before = logged == neverCalled_.end() ? kCallable : logged->second;
    if (why != before) {
      if (why.empty()) {
        neverCalled_.erase(logged);
      } else {
        neverCalled_[entry] = why;
        WriteLog("Node %s cannot be called: %s", entry->nodeText, why.c_str());
      }
      EntryChanged(entry);
    }
    PortId port;
    if (!pass.FindPort(*entry, &port)) continue;
    entry->port = port;
    entry->status = 'A';
    entry->tries++;
    entry->listWindow = listWindow_;
    *PortState(port) = PORT_IN_USE;
    EntryChanged(entry);
    if (hooks_.startSession) hooks_.startSession(entry);
    pass.PortsChanged();
  }
}

void SessionList::Remove(SessionEntry* entry) {
  neverCalled_.erase(entry);
  if (hooks_.entryRemoved) hooks_.entryRemoved(entry);
  UnfileByAddress(entry);
  seqNos_.erase(seqNos_.find(entry->seqNo));
  Position position = listed_.at(entry).position;
  listed_.erase(entry);
  entries_.erase(position);
}

void SessionList::SessionEnd(uint32_t result, SessionEntry* entry) {
  // A late or repeated report for an entry that is gone changes nothing.
  if (!Contains(entry)) return;
  if (entry->sessionWindow != nullptr && hooks_.destroyWindow) hooks_.destroyWindow(entry->sessionWindow);
  entry->sessionWindow = nullptr;
  if (uint8_t* state = PortState(entry->port)) *state = PORT_FREE;

  uint16_t phase = ResultPhase(result);
  uint16_t reason = ResultReason(result);
  bool undialable = phase == PHASE_ABORTED && (reason == REASON_NOT_CM || reason == REASON_POINT);
  if (phase == PHASE_OK) {
    entry->status = 'W';
    if (CleanUpEntry(entry, CLEANUP_SENT)) {
      Remove(entry);
      return;
    }
  } else if (undialable) {
    entry->status = 'U';
  } else if (phase == PHASE_DIAL || phase == PHASE_HANDSHAKE || phase == PHASE_TRANSFER || phase == PHASE_ABORTED) {
    // Tick has already counted this call in tries: with maxRedial 3, the first and second failures
    // give 'W' and the third gives 'U'.
    entry->status = MaxRedialOf(entry->port) > entry->tries ? 'W' : 'U';
    // Files sent before the failure are done.
    if (entry->files[0].path[0] != '\0' && CleanUpEntry(entry, CLEANUP_SENT)) {
      Remove(entry);
      return;
    }
  } else {
    WriteLog("Oh boy! There's a nasty bug!");
    return;
  }
  EntryChanged(entry);
}

void SessionList::ApplyCommand(uint16_t command, const std::vector<SessionEntry*>& selection) {
  for (SessionEntry* entry : selection) {
    // Entries in session are left alone. Contains also catches an entry selected twice that was
    // deleted the first time round.
    if (!Contains(entry) || entry->status == 'A') continue;
    switch (command) {
      case CMD_ENTRY_DELETE:
        CleanUpEntry(entry, CLEANUP_DISCARD);
        Remove(entry);
        // The entry is gone here; a break would hand it to EntryChanged.
        continue;
      case CMD_ENTRY_RESET:
        entry->tries = 0;
        entry->status = gConfig.mail.initialHold == 1 ? 'H' : 'W';
        break;
      case CMD_ENTRY_HOLD:
        entry->status = 'H';
        break;
      case CMD_ENTRY_WAITING:
        entry->status = 'W';
        break;
      case CMD_ENTRY_EXPEDITE:
        entry->status = 'E';
        break;
      default:
        return;
    }
    EntryChanged(entry);
  }
}
