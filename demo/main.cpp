// orba-demo [--headless] [DIR]: a whole FidoNet session on this computer,
// for a first look at Orba (README.md).  It makes the demo system in DIR
// anew, starts ifcico as the answering node on loopback, and runs Orba
// there, which packs the netmail at start and calls the node on its own;
// without a display (or with --headless) orba-poll does the same and the
// session is printed.  At the end the node is stopped and what travelled
// is shown.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo_system.h"
#include "fido/address.h"
#include "platform/program_info.h"
#include "support/ifcico_peer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kHelp[] =
    "usage: orba-demo [--headless] [DIR]\n"
    "       orba-demo --help | --version\n"
    "\n"
    "The Orba demo: makes a FidoNet system in DIR (default: the folder \"system\"\n"
    "beside this program), starts ifcico as an answering node on this computer,\n"
    "and starts Orba there, which packs a netmail with a file attached and calls\n"
    "the node on its own. Without a display, or with --headless, orba-poll makes\n"
    "the call and the session is printed. DIR is made anew each time; it must be\n"
    "empty or a demo folder already. No other profile is touched.\n"
    "\n"
    "Exit status: that of orba or orba-poll (0: the session ended OK), 2 when the\n"
    "demo could not be set up.\n";

// How a user leaves the demo for a system of their own.
constexpr char kOwnSystem[] = "mkdir -p ~/fido && cd ~/fido && " ORBA_SOURCE_DIR "/scripts/run.sh SETUP";

// Marks a folder as the demo's, so that only such a folder is emptied.
constexpr char kMarker[] = ".orba-demo";

// The demo node, as it tells about itself in the handshake.
const orba::test::IfcicoIdentity kNodeIdentity{"Orba demo node", "this computer", "Demo Sysop", "-Unpublished-"};

std::string ProgramFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

// An empty folder for the demo: made when missing, emptied when it is the
// demo's; anything else is refused, so that no folder of the user's is lost.
bool MakeDemoFolder(const std::string& dir, std::string* error) {
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) {
    if (!fs::exists(fs::path(dir) / kMarker, ec)) {
      *error = dir + " is not empty and not a demo folder; name an empty or new folder";
      return false;
    }
    fs::remove_all(dir, ec);
  }
  fs::create_directories(dir, ec);
  if (ec) {
    *error = "cannot make " + dir + ": " + ec.message();
    return false;
  }
  std::ofstream(fs::path(dir) / kMarker) << "The Orba demo makes this folder anew each time it runs.\n";
  return true;
}

// The log file says first that this is the demo and how to set up one's
// own system; Orba appends its lines after these.
void WriteBanner(const std::string& dir, const std::vector<std::string>& lines) {
  std::ofstream log(dir + "/ORBA.LOG", std::ios::binary | std::ios::app);
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", std::localtime(&now));
  for (const std::string& line : lines) {
    log << stamp << ' ' << line << "\r\n";
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

std::vector<std::string> Banner(const std::string& dir, uint16_t port, bool headless) {
  return {
      "This is the Orba demo.",
      "Orba calls the \"Orba demo node\" 2:5020/999, an answering FidoNet system",
      "(ifcico) on this computer at 127.0.0.1:" + std::to_string(port) + ", through its virtual modem,",
      "and sends it a netmail with a file attached; the node sends a file back.",
      headless ? "There is no display: orba-poll makes the call and prints the session."
               : "Orba packs the netmail at start and calls on its own; close it when you have seen enough.",
      "The demo system 2:240/5 is " + dir + ",",
      "made anew for every demo; no ORBA.INI of yours is touched.",
      std::string("Your own system: ") + kOwnSystem,
      "From then on scripts/run.sh in that folder starts your system; F1 explains every setting.",
  };
}

// What the node sends us in the demo session.
std::string Welcome() {
  return std::string("Welcome to Orba.\r\n"
                     "\r\n"
                     "This file came from the demo node in the receiving half of the session.\r\n"
                     "Your own system: make a folder for it and start Orba there with SETUP:\r\n"
                     "  ") +
         kOwnSystem +
         "\r\n"
         "Then set your address on \"My system\", the folders on \"Paths\", compile your\r\n"
         "network's nodelist with orba-nlc into the nodelist folder, and give the\r\n"
         "virtual modem port and modem profile (they are set up already) the modem\r\n"
         "types of the nodes to call. F1 on any page explains it.\r\n";
}

int Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "orba-demo: cannot start %s: %s\n", args[0].c_str(), std::strerror(errno));
    return -1;
  }
  // Ctrl+C is the program's to answer (Orba closes as from its window);
  // the demo waits for it and then stops the node.
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ShowWhatTravelled(const std::string& dir, const orba::test::IfcicoPeer& node) {
  std::printf("\nWhat the session moved:\n");
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(node.inbound(), ec))
    if (e.is_regular_file(ec)) std::printf("  to the node:   %s\n", e.path().c_str());
  for (const auto& e : fs::directory_iterator(dir + "/in", ec))
    if (e.is_regular_file(ec)) std::printf("  from the node: %s\n", e.path().c_str());
  std::printf("The log is %s/ORBA.LOG, the node's %s/ifcico/log.\n", dir.c_str(), dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (orba::AnswerHelpOrVersion(argc, argv, "orba-demo", kHelp)) return 0;
  bool headless = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
  std::string dir = ProgramFolder() + "/system";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
    } else if (argv[i][0] != '-' && i == argc - 1) {
      dir = argv[i];
    } else {
      std::fputs(kHelp, stderr);
      return 2;
    }
  }
  dir = fs::absolute(dir).lexically_normal().string();
  if (!dir.empty() && dir.back() == '/') dir.pop_back();

  std::string error;
  if (!orba::test::IfcicoPeer::Available()) {
    std::fprintf(stderr, "orba-demo: ifcico or socat is not installed; scripts/setup.sh installs them\n");
    return 2;
  }
  if (!MakeDemoFolder(dir, &error)) {
    std::fprintf(stderr, "orba-demo: %s\n", error.c_str());
    return 2;
  }
  orba::test::IfcicoPeer node(dir);
  node.Configure(true, demo::kPassword, kNodeIdentity);
  node.QueueForUs("WELCOME.TXT", Welcome());
  if (!node.ListenOnTcp()) {
    std::fprintf(stderr, "orba-demo: ifcico could not be started on loopback\n");
    return 2;
  }
  if (!demo::WriteOurSide(dir, node.port(), &error)) {
    std::fprintf(stderr, "orba-demo: %s\n", error.c_str());
    return 2;
  }
  WriteBanner(dir, Banner(dir, node.port(), headless));
  // The nodelist as a user compiles it.
  if (Run({ORBA_NLC_PROGRAM, "compile", demo::NodelistText(dir), dir + "/nodelist/"}) != 0) {
    std::fprintf(stderr, "orba-demo: orba-nlc could not compile the demo nodelist\n");
    return 2;
  }

  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "orba-demo: cannot work in %s: %s\n", dir.c_str(), std::strerror(errno));
    return 2;
  }
  const std::string nodeAddress = FormatAddress(demo::kNodeAddress);
  int status = headless ? Run({ORBA_POLL_PROGRAM, "--dir", dir, "--scan", "--once", nodeAddress})
                        : Run({ORBA_PROGRAM, "--scan"});
  node.Cut();
  ShowWhatTravelled(dir, node);
  return status < 0 ? 2 : status;
}
