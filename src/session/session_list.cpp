/*
 * Owns the queue of session entries and moves them through their states. QueueNode adds an entry
 * or updates a matching one, Tick gives a due entry a free port, makes it 'A' and starts its
 * session, and SessionEnd frees the port and decides whether the entry waits, becomes 'U' or is
 * removed. Others hold plain pointers to entries, so SessionEnd and ApplyCommand check them with
 * Contains first.
 */
#include "session/session_list.h"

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

// Compares pointers without reading through them, so it may be asked about an entry already
// deleted.
bool SessionList::Contains(const SessionEntry* entry) const {
  for (const auto& e : entries_) {
    if (e.get() == entry) return true;
  }
  return false;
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

// An entry in session is passed over, so queueing its node again makes a second entry instead of
// changing the running one.
SessionEntry* SessionList::QueueNode(const QueueRequest& request) {
  // Starting from -1 gives the first entry number 0; with 0, 1 and 4 in use the next is 5.
  int highestSeqNo = -1;
  for (auto& entry : entries_) {
    if (CompareAddress(entry->node.address, request.address) == 0 && entry->status != 'A') {
      entry->status = request.status;
      // A node that could not be dialled may be in a newer nodelist now.
      if (entry->node.phone[0] == '\0') LookUp(request.address, &entry->node);
      EntryChanged(entry.get());
      return entry.get();
    }
    if (entry->seqNo > highestSeqNo) highestSeqNo = entry->seqNo;
  }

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
  if (hooks_.entryInserted) hooks_.entryInserted(created);
  return created;
}

void SessionList::Tick() {
  int64_t now = Now();
  for (auto& e : entries_) {
    SessionEntry* entry = e.get();
    if (entry->status != 'W' && entry->status != 'E') continue;
    std::string why = WhyNeverCalled(*entry);
    // The first look creates an empty text, so a callable entry causes no report. A reason is
    // logged when it appears or changes, not on each tick.
    if (why != neverCalled_[entry]) {
      neverCalled_[entry] = why;
      if (!why.empty()) WriteLog("Node %s cannot be called: %s", entry->nodeText, why.c_str());
      EntryChanged(entry);
    }
    PortId port;
    if (!FindPortForEntry(*entry, now, &port)) continue;
    // The port is marked in use before the loop goes on, so a later entry in the same pass cannot
    // get it too.
    entry->port = port;
    entry->status = 'A';
    entry->tries++;
    entry->listWindow = listWindow_;
    *PortState(port) = PORT_IN_USE;
    EntryChanged(entry);
    if (hooks_.startSession) hooks_.startSession(entry);
  }
}

void SessionList::Remove(SessionEntry* entry) {
  // The map is keyed by pointer: a new entry at the same memory address would otherwise inherit
  // the old reason.
  neverCalled_.erase(entry);
  // Called while the entry still exists, so the hook can read it.
  if (hooks_.entryRemoved) hooks_.entryRemoved(entry);
  entries_.remove_if([entry](const std::unique_ptr<SessionEntry>& e) { return e.get() == entry; });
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
