/*
 * Answers a request for help or the version from the command line, and otherwise runs the
 * application.
 */
#include "app/startup.h"
#include "platform/program_info.h"

namespace {

// The usage text that AnswerHelpOrVersion is given to print; a change to the options or file names
// has to be made here too.
constexpr char kHelp[] =
    "usage: orba [SETUP] [DEBUG] [--scan]\n"
    "       orba --help | --version\n"
    "\n"
    "Orba, a FidoNet mailer: it calls other systems over modems, over the virtual\n"
    "modem that dials TCP, and over ISDN, and sends and receives their mail and\n"
    "files. It works in the current folder: its profile ORBA.INI is read from and\n"
    "saved there, and the trace files are written there.\n"
    "\n"
    "  SETUP   open the settings notebook at once\n"
    "  DEBUG   also write the trace files ORBA_IO.LOG and ZMODEM.LOG\n"
    "          (either word in any case; a first start without a profile opens\n"
    "          the settings notebook by itself)\n"
    "  --scan  pack the netmail folder at start, as Scan MsgBase (Ctrl+S) does, so\n"
    "          that the nodes it has mail for are called at once\n"
    "\n"
    "F1 shows the help of the active window. orba-poll polls from scripts and\n"
    "cron without a window; see orba(1) and orba-poll(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // Tested before OrbaMain, so such a call ends with status 0 and never starts the application.
  // Otherwise OrbaMain's result becomes the exit status.
  if (orba::AnswerHelpOrVersion(argc, argv, "orba", kHelp)) return 0;
  return OrbaMain(argc, argv);
}
