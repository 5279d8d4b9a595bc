/*
 * Fills a MailerUi with callbacks that copy their window handles, so it stays usable after this
 * function returns. The list callbacks send rather than post, so the caller's request is still
 * alive when the list reads it and queueNode can return the entry.
 */
#include "session/mailer_ui.h"

#include "platform/file_dialog.h"
#include "session/node_dialogs.h"
#include "session/session_list.h"

MailerUi MailerUiFor(HWND owner, HWND sessionlistClient) {
  MailerUi ui;
  ui.selectNode = [owner](QueueRequest* request) { return RunSelectNode(owner, request); };
  ui.chooseFiles = [owner]() -> std::optional<std::vector<std::string>> {
    std::vector<std::string> files;
    if (!WinFileDlgOpen(owner, true, &files)) return std::nullopt;
    return files;
  };
  ui.enterFilenames = [owner] { return RunEnterFilenames(owner); };
  ui.queueNode = [sessionlistClient](const QueueRequest& request) {
    return static_cast<SessionEntry*>(WinSendMsg(sessionlistClient, UM_QUEUE_NODE, MPFROMP(&request), nullptr));
  };
  ui.entryChanged = [sessionlistClient](SessionEntry* entry) {
    WinSendMsg(sessionlistClient, UM_ENTRY_CHANGED, MPFROMP(entry), nullptr);
  };
  ui.beep = [] { DosBeep(80, 100); };
  return ui;
}
