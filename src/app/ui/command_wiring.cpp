/*
 * Binds the mailer, settings and terminal commands to the session and settings modules through
 * small lambdas kept by commands.cpp.
 */
#include "command_wiring.h"

#include "app/commands.h"
#include "app/main_window.h"
#include "app/orbadlg.h"
#include "app/terminal_window.h"
#include "session/mailer_ui.h"
#include "session/sessionlist_window.h"
#include "settings/settings_notebook.h"

namespace {

// Called at each command, not in ConnectCommands: gApp.sessionlistFrame is null until the main
// window's deferred start-up has created the session list, so a handle taken earlier would be
// useless.
MailerUi UiFor(HWND mainClient) {
  return MailerUiFor(mainClient, WinWindowFromID(gApp.sessionlistFrame, FID_CLIENT));
}

}  // namespace

void ConnectCommands() {
  SetCommandHandler(IDM_SCAN_MSGBASE, [](HWND) {
    ScanMsgBase(SessionlistOf(WinWindowFromID(gApp.sessionlistFrame, FID_CLIENT)));
  });
  SetCommandHandler(IDM_POLL_BOSS, [](HWND client) { PollBoss(UiFor(client)); });
  SetCommandHandler(IDM_POLL, [](HWND client) { PollEmpty(UiFor(client)); });
  SetCommandHandler(IDM_TRANSMIT, [](HWND client) { Transmit(UiFor(client)); });
  SetCommandHandler(IDM_REQUEST, [](HWND client) { Request(UiFor(client)); });
  SetCommandHandler(IDM_SETTINGS, [](HWND client) { orba::settings::RunSettingsNotebook(client); });
  SetTerminalOpener([](HWND mainClient, uint16_t port) { OpenTerminalWindow(mainClient, port); });
}
