// The main window's mailer commands (Scan MsgBase, Poll Boss, Poll/Empty,
// Transmit, Request) and the Select Node dialog's search key, without the windows.
// The main window hands in its dialogs and the session list through
// MailerUi.  Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mail/packet_builder.h"
#include "nodelist/nodelist_lookup.h"
#include "session/session_list.h"

struct MailerUi {
  // The Select Node dialog: fills the request and returns true on OK.
  std::function<bool(QueueRequest*)> selectNode;
  // The file dialog (multiple selection): the chosen full paths, or nothing
  // when cancelled.
  std::function<std::optional<std::vector<std::string>>()> chooseFiles;
  // The Enter Filenames dialog: the typed text, or nothing when cancelled.
  std::function<std::optional<std::string>()> enterFilenames;
  // UM_QUEUE_NODE and UM_ENTRY_CHANGED to the Sessionlist client.
  std::function<SessionEntry*(const QueueRequest&)> queueNode;
  std::function<void(SessionEntry*)> entryChanged;
  std::function<void()> beep;
};

// The status letter a new request gets: 'H' with initialHold, else 'W'.
char InitialStatus();

// Poll Boss: a point queues its boss (the own main address with point 0);
// a node has no boss and only beeps.
void PollBoss(const MailerUi& ui);
// Poll/Empty: the chosen node is queued; a cancelled dialog beeps.
void PollEmpty(const MailerUi& ui);
// Transmit: the chosen files go to the chosen node with flags 0.  Nothing is
// queued when either dialog is cancelled.
void Transmit(const MailerUi& ui);
// Request: the typed names go into the node's request file, which goes on
// the entry with flags 5.
void Request(const MailerUi& ui);

// Scan MsgBase: the netmail scan, with the session list as the packet
// builder's outbound queue.  1 when the scan ran to its end.
MailHooks MailHooksFor(SessionList* list);
int ScanMsgBase(SessionList* list);

// The Enter Filenames dialog keeps at most this many characters.
inline constexpr size_t kRequestTextLimit = 99;

// The Select Node search: a text that starts with a letter searches sysop
// names; anything else is an address, with '*' parts as wildcards and the
// missing parts from the own address.
void MakeSearchKey(const std::string& text, NodelistRequest* request);
// The status letter of the Select Node radio buttons.
char StatusFromButtons(bool waitingChecked, bool expediteChecked);
