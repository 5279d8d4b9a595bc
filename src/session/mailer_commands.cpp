/*
 * Turns mailer commands into calls on the session list. A command collects the user's answers
 * first, so an unanswered question leaves the queue as it was; then it queues the node, attaches
 * files or request names and reports the changed entry. The netmail scan reaches the list through
 * hooks built here.
 */
#include "session/mailer_commands.h"

#include <cctype>

#include "config/config_store.h"
#include "fido/address.h"
#include "mail/netmail_scan.h"
#include "platform/fixed_text.h"
#include "session/request_file.h"

char InitialStatus() { return gConfig.mail.initialHold == 1 ? 'H' : 'W'; }

// The boss is the own address with point 0: for 2:280/5.3 it is 2:280/5.0. A system whose point is
// already 0 has no boss and gets a beep.
void PollBoss(const MailerUi& ui) {
  FidoAddress own = gConfig.mySystem.mainAddress;
  if (own.point == 0) {
    ui.beep();
    return;
  }
  own.point = 0;
  ui.queueNode({own, InitialStatus()});
}

void PollEmpty(const MailerUi& ui) {
  QueueRequest request{};
  if (!ui.selectNode(&request)) {
    ui.beep();
    return;
  }
  ui.queueNode(request);
}

void Transmit(const MailerUi& ui) {
  QueueRequest request{};
  if (!ui.selectNode(&request)) return;
  std::optional<std::vector<std::string>> files = ui.chooseFiles();
  if (!files) return;
  SessionEntry* entry = ui.queueNode(request);
  if (entry == nullptr) return;  // no session list yet
  for (const std::string& path : *files) AddUserFile(entry, path.c_str());
  ui.entryChanged(entry);
}

void Request(const MailerUi& ui) {
  QueueRequest request{};
  if (!ui.selectNode(&request)) return;
  std::optional<std::string> text = ui.enterFilenames();
  if (!text) return;
  SessionEntry* entry = ui.queueNode(request);
  if (entry == nullptr) return;
  AppendRequest(entry, text->substr(0, kRequestTextLimit));
  ui.entryChanged(entry);
}

// The hooks keep the bare list pointer, so the list must outlive them.
MailHooks MailHooksFor(SessionList* list) {
  MailHooks hooks;
  hooks.queueNode = [list](const FidoAddress& node, char status) { return list->QueueNode({node, status}); };
  hooks.entryChanged = [list](SessionEntry* entry) { list->EntryChanged(entry); };
  hooks.queuedMessages = [list] {
    std::vector<uint16_t> numbers;
    for (const auto& entry : list->Entries())
      for (const FileEntry& file : entry->files) {
        // The first empty path ends the used slots.
        if (file.path[0] == '\0') break;
        for (uint16_t number : file.messages)
          if (number != 0) numbers.push_back(number);
      }
    return numbers;
  };
  return hooks;
}

int ScanMsgBase(SessionList* list) { return list != nullptr ? ScanNetmail(MailHooksFor(list)) : 0; }

// A leading letter means a name; other text, even empty, goes to the address parser.
void MakeSearchKey(const std::string& text, NodelistRequest* request) {
  std::string key = text.substr(0, 99);
  if (!key.empty() && std::isalpha(static_cast<unsigned char>(key[0]))) {
    request->keyKind = KeyKind::kName;
    orba::CopyText(request->key.name, key);
  } else {
    request->keyKind = KeyKind::kAddress;
    request->key.address = ParseAddress(key.c_str(), gConfig.mySystem.mainAddress);
  }
}

// Waiting wins when both are checked; neither gives 'H'.
char StatusFromButtons(bool waitingChecked, bool expediteChecked) {
  if (waitingChecked) return 'W';
  return expediteChecked ? 'E' : 'H';
}
