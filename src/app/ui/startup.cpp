#include "app/startup.h"

#include <sys/resource.h>

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <strings.h>

#include "app/commands.h"
#include "app/main_window.h"
#include "app/orbadlg.h"
#include "app/shutdown_signals.h"
#include "app/terminal_window.h"
#include "command_wiring.h"
#include "config/config_store.h"
#include "config/profile.h"
#include "logfile_window.h"
#include "platform/debug_mode.h"
#include "platform/folder_lock.h"
#include "platform/help.h"
#include "platform/log.h"
#include "platform/msgbox.h"
#include "platform/qt_window.h"
#include "platform/window.h"
#include "session/node_dialogs.h"
#include "session/session_window.h"
#include "session/sessionlist_window.h"
#include "settings/settings_templates.h"

namespace {

HAB hab = 0;

// Calls must not wait for a busy desktop: run with a raised priority where
// the system allows it (root, or a raised RLIMIT_NICE), else as we are.
// Threads started later inherit it.
void RaisePriority() {
  errno = 0;
  int now = getpriority(PRIO_PROCESS, 0);
  if (errno == 0) setpriority(PRIO_PROCESS, 0, now - 10 < -20 ? -20 : now - 10);
}

// Every window class of the program and every module's templates.
void RegisterWindowClasses() {
  RegisterMainWindow(hab);
  RegisterLogfileWindow(hab);
  RegisterSessionlistWindow(hab);
  RegisterSessionWindow(hab);  // with its phase windows
  RegisterNodeDialogs();
  RegisterTerminalWindow(hab);
  orba::settings::RegisterSettingsTemplates();
}

std::vector<HelpTableEntry> HelpTable() {
  std::vector<HelpTableEntry> table{{ID_SETTINGS_ERROR, ID_SETTINGS_ERROR}};
  for (uint16_t id = 100; id <= 2000; id += 100) table.push_back({id, id});
  table.push_back({2100, 1900});
  table.push_back({2300, 2300});
  return table;
}

// The saved place, if it is a real rectangle that shows on a screen.
bool SavedPlaceIsUsable(const MainWinSWP& swp) {
  if (swp.cx <= 0 || swp.cy <= 0) return false;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return true;
  int height = screen->geometry().height();
  QRect saved(swp.x, height - (swp.y + swp.cy), swp.cx, swp.cy);
  return saved.intersects(screen->virtualGeometry());
}

// Where the shell would put a new window: three quarters of the screen,
// centred.
void PlaceByShell(HWND frame) {
  QScreen* screen = QGuiApplication::primaryScreen();
  QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  int cx = avail.width() * 3 / 4, cy = avail.height() * 3 / 4;
  int height = screen ? screen->geometry().height() : avail.height();
  int x = avail.x() + (avail.width() - cx) / 2;
  int topY = avail.y() + (avail.height() - cy) / 2;
  WinSetWindowPos(frame, HWND_TOP, x, height - (topY + cy), cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
}

void SendCommand(HWND client, USHORT id) {
  WinSendMsg(client, WM_COMMAND, MPFROM2SHORT(id, 0), MPFROM2SHORT(CMDSRC_OTHER, 0));
}

}  // namespace

void StartApplication(int argc, char** argv) {
  hab = WinInitialize(0);
  RegisterWindowClasses();
  ConnectCommands();
  gConfig.Clear();
  bool complete = ReadProfile(kProfileName);

  ULONG flags = FCF_STANDARD;
  gApp = AppWindows{};
  gApp.mainFrame = WinCreateStdWindow(HWND_DESKTOP, WS_SAVEBITS | WS_SYNCPAINT, &flags, kMainClass, kMainTitle, 0,
                                      0, ID_MAINWINDOW, &gApp.mainClient);
  QApplication::setWindowIcon(QIcon(":/images/orba.xpm"));
  InstallErrorBoxPresenter(gApp.mainClient);
  WatchShutdownSignals(gApp.mainFrame);

  HELPINIT help{"Orba Help", ":/help", HelpTable()};
  gApp.help = WinCreateHelpInstance(hab, &help);
  if (gApp.help)
    WinAssociateHelpInstance(gApp.help, gApp.mainFrame);
  else
    ErrorBox(0, "Helpinit");

  const MainWinSWP& swp = gConfig.mainWinSwp;
  if (complete && SavedPlaceIsUsable(swp)) {
    WinSetWindowPos(gApp.mainFrame, HWND_TOP, swp.x, swp.y, swp.cx, swp.cy,
                    SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE | (swp.fl & SWP_MAXIMIZE));
  } else {
    PlaceByShell(gApp.mainFrame);
  }
  if (!complete) SendCommand(gApp.mainClient, IDM_SETTINGS);

  // The command line, from the last word to the first.
  bool scanAtStart = false;
  for (int i = argc - 1; i >= 1; --i) {
    if (strcasecmp(argv[i], "SETUP") == 0) SendCommand(gApp.mainClient, IDM_SETTINGS);
    if (strcasecmp(argv[i], "DEBUG") == 0) orba::gDebugMode = true;
    if (strcmp(argv[i], "--scan") == 0) scanAtStart = true;
  }
  WinPostMsg(gApp.mainClient, UM_INIT, nullptr, nullptr);
  // Behind the deferred start-up, so that the session list exists and the
  // netmail it packs is called for at the next tick.
  if (scanAtStart)
    WinPostMsg(gApp.mainClient, WM_COMMAND, MPFROM2SHORT(IDM_SCAN_MSGBASE, 0), MPFROM2SHORT(CMDSRC_OTHER, 0));
}

int RunApplication() { return WinRunMessageLoop(); }

void EndApplication() {
  WinDestroyHelpInstance(gApp.help);
  WinDestroyWindow(gApp.mainFrame);
  EndShutdownSignals();
  ClearCommandHandlers();
  orba::SetLogSink(nullptr);
  orba::gDebugMode = false;
  gApp = AppWindows{};
  WinTerminate(hab);
}

namespace {

// Another Orba works in this folder: say so and touch nothing (no log, no
// profile).  Without a display the box is a line on standard error.
void SayAlreadyRunning(pid_t holder) {
  std::string text = orba::AlreadyRunningText(holder);
  HAB boxHab = WinInitialize(0);
  WinMessageBox(HWND_DESKTOP, nullptr, text.c_str(), "Orba", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
  WinTerminate(boxHab);
}

}  // namespace

int OrbaMain(int argc, char** argv) {
  orba::InstallShutdownSignals();
  RaisePriority();
  QApplication app(argc, argv);
  app.setApplicationName("Orba");
  // On the offscreen platform (no display) no one can answer a box.
  if (QGuiApplication::platformName() == "offscreen") SetNoOneToAnswer();
  pid_t holder = 0;
  if (orba::LockProfileFolder(&holder) == EWOULDBLOCK) {
    SayAlreadyRunning(holder);
    return 1;
  }
  StartApplication(argc, argv);
  RunApplication();
  EndApplication();
  return 0;
}
