/*
 * Keeps one handler per command id and one terminal opener for the main window to call.
 */
#include "app/commands.h"

#include <map>

namespace {
std::map<uint16_t, CommandHandler> handlers;
TerminalOpener terminalOpener;
}  // namespace

// Setting a command again replaces its earlier handler.
void SetCommandHandler(uint16_t commandId, CommandHandler handler) { handlers[commandId] = std::move(handler); }

bool RunCommandHandler(uint16_t commandId, HWND mainClient) {
  auto it = handlers.find(commandId);
  // An empty std::function counts as no handler, because calling it would throw
  // std::bad_function_call.
  if (it == handlers.end() || !it->second) return false;
  it->second(mainClient);
  return true;
}

void SetTerminalOpener(TerminalOpener opener) { terminalOpener = std::move(opener); }

bool OpenTerminal(HWND mainClient, uint16_t comPortIndex) {
  if (!terminalOpener) return false;
  terminalOpener(mainClient, comPortIndex);
  return true;
}

void ClearCommandHandlers() {
  handlers.clear();
  terminalOpener = nullptr;
}
