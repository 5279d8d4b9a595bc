#include "app/command_wiring.h"

#include "app/commands.h"
#include "app/main_window.h"
#include "app/orbadlg.h"
#include "config/notebook/settings_notebook.h"
#include "platform/app_messages.h"
#include "platform/file_dialog.h"
#include "session/mailer_commands.h"
#include "session/node_dialogs.h"

namespace {

// The dialogs and the session list, as the mailer commands need them.  The
// session list answers UM_QUEUE_NODE synchronously with its entry.
MailerUi UiFor(HWND mainClient) {
  HWND list = WinWindowFromID(gApp.sessionlistFrame, FID_CLIENT);
  MailerUi ui;
  ui.selectNode = [mainClient](QueueRequest* request) { return RunSelectNode(mainClient, request); };
  ui.chooseFiles = [mainClient]() -> std::optional<std::vector<std::string>> {
    std::vector<std::string> files;
    if (!WinFileDlgOpen(mainClient, true, &files)) return std::nullopt;
    return files;
  };
  ui.enterFilenames = [mainClient] { return RunEnterFilenames(mainClient); };
  ui.queueNode = [list](const QueueRequest& request) {
    return static_cast<SessionEntry*>(WinSendMsg(list, UM_QUEUE_NODE, MPFROMP(&request), nullptr));
  };
  ui.entryChanged = [list](SessionEntry* entry) { WinSendMsg(list, UM_ENTRY_CHANGED, MPFROMP(entry), nullptr); };
  ui.beep = [] { DosBeep(80, 100); };
  return ui;
}

}  // namespace

void ConnectCommands() {
  SetCommandHandler(IDM_POLL_BOSS, [](HWND client) { PollBoss(UiFor(client)); });
  SetCommandHandler(IDM_POLL, [](HWND client) { PollEmpty(UiFor(client)); });
  SetCommandHandler(IDM_TRANSMIT, [](HWND client) { Transmit(UiFor(client)); });
  SetCommandHandler(IDM_REQUEST, [](HWND client) { Request(UiFor(client)); });
  SetCommandHandler(IDM_SETTINGS, [](HWND client) { orba::settings::RunSettingsNotebook(client); });
  // Scan MsgBase and the Terminal windows have no module yet.
}
