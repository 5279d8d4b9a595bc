// The session list: the outbound queue and the call scheduler, without the
// window.  The Sessionlist window owns one SessionList, forwards its
// messages to it and shows its entries through the view hooks.
//
// Entries are kept newest first; the scheduler walks them from the top.
// Finding a node's entry or checking that an entry is still listed goes
// through indexes by address and by pointer, and gives the entry a walk
// from the top would find.  Each entry is owned by the list from its
// creation to its removal.  Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "fido/session_records.h"
#include "nodelist/nodelist_lookup.h"

// The Sessionlist window's messages: UM_QUEUE_NODE (answers with the entry),
// UM_ENTRY_CHANGED and, from a Session window, UM_SESSION_END; and the one
// it sends a Session window: UM_SESSION_START.
inline constexpr ULONG UM_SESSION_START = WM_USER + 7;
inline constexpr ULONG UM_SESSION_END = WM_USER + 8;
inline constexpr ULONG UM_QUEUE_NODE = WM_USER + 13;
inline constexpr ULONG UM_ENTRY_CHANGED = WM_USER + 16;

// The request of UM_QUEUE_NODE (and the request area of the Select Node
// dialog): the node and the status letter its entry is to get.
struct QueueRequest {
  FidoAddress address;
  char status;  // 'W', 'E' or 'H'
};

// The scheduler's timer on the list's handle: SessionList::Tick every 2 s.
inline constexpr uint16_t kSchedulerTimer = 32766;
inline constexpr uint32_t kSchedulerIntervalMs = 2000;

// Popup-menu commands of the Sessionlist window.
inline constexpr uint16_t CMD_ENTRY_DELETE = 200;
inline constexpr uint16_t CMD_ENTRY_RESET = 201;
inline constexpr uint16_t CMD_ENTRY_HOLD = 202;
inline constexpr uint16_t CMD_ENTRY_WAITING = 203;
inline constexpr uint16_t CMD_ENTRY_EXPEDITE = 204;

struct SessionListHooks {
  // The nodelist look-up, called synchronously (replyWindow 0).
  std::function<void(NodelistRequest*)> lookUpNodes;
  // Builds the Session window for an entry that has just taken a port,
  // stores its frame in entry->sessionWindow and sends it UM_SESSION_START.
  std::function<void(SessionEntry*)> startSession;
  // Destroys a Session frame.
  std::function<void(HWND)> destroyWindow;
  // The view: an entry was inserted at the top, its texts changed, or it is
  // about to be freed.
  std::function<void(SessionEntry*)> entryInserted;
  std::function<void(SessionEntry*)> entryChanged;
  std::function<void(SessionEntry*)> entryRemoved;
  // Seconds since 1970; time() unless a test sets it.
  std::function<int64_t()> now;
};

class SessionList {
 public:
  // `listWindow` is the Sessionlist client: sessions post their end there.
  SessionList(HWND listWindow, SessionListHooks hooks);
  // Discards every entry (status 'W', then the clean-up's discard mode).
  ~SessionList();
  SessionList(const SessionList&) = delete;
  SessionList& operator=(const SessionList&) = delete;

  // UM_QUEUE_NODE: the node's entry that is not active takes the letter
  // (and, when it has no phone number, the node afresh from the nodelist);
  // with none, a new entry is made from the nodelist and put on top.
  SessionEntry* QueueNode(const QueueRequest& request);
  // UM_ENTRY_CHANGED: rebuild the entry's texts and redraw it.
  void EntryChanged(SessionEntry* entry);
  // The scheduler tick: starts every due entry that finds a free port.  An
  // entry it can never call is logged once ("Node %s cannot be called: %s")
  // and redrawn, and again whenever the reason changes.
  void Tick();
  // UM_SESSION_END from a Session window.
  void SessionEnd(uint32_t result, SessionEntry* entry);
  // A popup command on the selected entries; active entries are skipped.
  void ApplyCommand(uint16_t command, const std::vector<SessionEntry*>& selection);

  // Newest first.
  const std::list<std::unique_ptr<SessionEntry>>& Entries() const { return entries_; }
  bool Contains(const SessionEntry* entry) const;
  // The Session windows (frames) of the sessions that run now.
  std::vector<HWND> RunningSessions() const;

 private:
  using Position = std::list<std::unique_ptr<SessionEntry>>::iterator;
  struct Listed {
    Position position;
    uint64_t order;       // insertion number: a higher one is nearer the top
    uint64_t addressKey;  // the key it is filed under in byAddress_
  };

  void Remove(SessionEntry* entry);
  // The entry that is not active whose node matches `address` (CompareAddress)
  // and that is nearest the top, or nullptr.
  SessionEntry* FindQueued(const FidoAddress& address) const;
  // Files the entry under its node's address, and takes it out again.
  void FileByAddress(SessionEntry* entry);
  void UnfileByAddress(SessionEntry* entry);
  // The first node the nodelist has for `address`; false when none.
  bool LookUp(const FidoAddress& address, NodeRecord* node);
  int64_t Now() const;

  HWND listWindow_;
  SessionListHooks hooks_;
  std::list<std::unique_ptr<SessionEntry>> entries_;
  std::unordered_map<const SessionEntry*, Listed> listed_;
  // The entries of each exact address, oldest first; an address with an
  // "any" field (-1) matches others and is filed under kAnyAddressKey.
  std::unordered_map<uint64_t, std::vector<SessionEntry*>> byAddress_;
  std::multiset<uint16_t> seqNos_;
  uint64_t nextOrder_ = 0;
  // Why an entry could not be called at the last tick, as logged; entries
  // that can be called are not in it.
  std::unordered_map<const SessionEntry*, std::string> neverCalled_;
};
