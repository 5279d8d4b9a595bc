// The packet builder: puts one netmail message that the scan has decided to
// send into the outbound traffic of its next hop: the message into the open
// packet of the next hop's session entry (or a new one in the temporary
// folder), its attached files onto the entry's list, its requested files
// into the node's request file.  The entry remembers which messages each
// packet carries, so that the clean-up marks them once delivered.
//
// Main thread only, inside the scan.  The session list is reached through
// MailHooks, which the session module fills.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "mail/stored_message.h"
#include "fido/session_records.h"

struct MailHooks {
  // Finds or creates the node's entry, which takes the status letter
  // (UM_QUEUE_NODE); nullptr when there is no session list.
  std::function<SessionEntry*(const FidoAddress& node, char status)> queueNode;
  // Redraws the entry (UM_ENTRY_CHANGED).
  std::function<void(SessionEntry*)> entryChanged;
  // Every message number that a file of the session list carries now.
  std::function<std::vector<uint16_t>()> queuedMessages;
};

// After-send actions of a packet: built by the system, deleted once sent.
inline constexpr uint16_t PACKET_FILE_FLAGS = FILE_REMOVE_WHEN_DISCARDED | FILE_DELETE_WHEN_DONE;
// A new packet's name is tried this many times before giving up: the
// hundredths first, then the time part counted up, so that a scan that makes
// more than a hundred packets in a second still finds names.
inline constexpr int kPacketNameTries = 10000;

// Packs message `number` for `nextHop`.  Returns 1 when the message, its
// attached files and its requests are all queued; 0 when the message was
// left unsent (the log or an error box says why; nothing of it is queued).
[[nodiscard]] int PackMessage(uint16_t number, const StoredMessage& message, const FidoAddress& nextHop,
                              const MailHooks& hooks);

// Creates a new packet in `folder` named for `time` and `hundredths`; a
// name that exists is tried again with the next hundredths (and then the
// next time part), at most kPacketNameTries times.  Returns the
// descriptor (write-only, mode 0600: the header holds the session password)
// with the name in `path`, or -1 after ErrorBox("Cannot create file %s").
[[nodiscard]] int CreatePacketFile(std::string_view folder, const std::tm& time, int hundredths, std::string* path);

// The names in a subject: split at commas, blanks and control characters.
std::vector<std::string> SubjectNames(std::string_view subject);

// The session password for a next hop: of the configured entries whose
// address matches, the last one; "" when none does.
std::string_view SessionPasswordFor(const FidoAddress& nextHop);
