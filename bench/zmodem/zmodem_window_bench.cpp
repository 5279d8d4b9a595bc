// zmodem_window_bench: the Zmodem window of the program, its worker on a
// COM port, sending to lrzsz's `rz -b -y` over a pty pair the benchmark
// opens itself, against `orba-sz` over the same kind of channel to the same
// rz, in the same run.  Not a test: it prints both rates, their ratio (goal:
// the window within 10% of orba-sz) and how long the window's event loop
// was kept from a 10-ms timer during the transfer (responsiveness).
//
//   zmodem_window_bench [--mib N] [--runs N]      (32 MiB random, 3 runs each)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "fido/session_records.h"
#include "platform/dialog.h"
#include "platform/fixed_text.h"
#include "platform/qt_window.h"
#include "ports/ports.h"
#include "protocols/zmodem_transfer.h"
#include "protocols/zmodem_window.h"
#include "spawn_on_line.h"
#include "support/port_fixture.h"
#include "support/qt_test_app.h"
#include "support/stand_in_session.h"

namespace {

namespace fs = std::filesystem;

const char* const kOrbaSz = ORBA_SZ_PATH;
const char* const kRz = "/usr/bin/rz";
constexpr char kFileName[] = "bench.bin";

struct Pty {
  int master = -1;
  std::string slave;
};

// A raw pty; the receiver runs on its master, the sender opens its slave.
Pty OpenPty() {
  Pty p;
  p.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0) return {};
  p.slave = ptsname(p.master);
  termios t{};
  tcgetattr(p.master, &t);
  cfmakeraw(&t);
  tcsetattr(p.master, TCSANOW, &t);
  return p;
}

bool WaitFor(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Work {
  fs::path src, dst;
  std::vector<uint8_t> data;
  bool Arrived() const {
    std::ifstream in(dst / kFileName, std::ios::binary);
    std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), {});
    return back == data;
  }
  void CleanDestination() const {
    fs::remove_all(dst);
    fs::create_directories(dst);
  }
};

struct Run {
  double seconds = 0;
  bool ok = false;
  double longestGapMs = 0;    // the longest the loop kept the 10-ms timer waiting
  double ticksPerSecond = 0;  // how often the timer came
  size_t statusLines = 0;
};

Run OrbaSz(const Work& w) {
  w.CleanDestination();
  Pty pty = OpenPty();
  int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  QElapsedTimer clock;
  clock.start();
  pid_t receiver = SpawnOnLine({kRz, "-b", "-y"}, pty.master, w.dst.string());
  pid_t sender = SpawnOnLine({kOrbaSz, kFileName}, slave, w.src.string());
  close(slave);
  close(pty.master);
  bool sent = WaitFor(sender), received = WaitFor(receiver);
  Run r;
  r.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  r.ok = sent && received && w.Arrived();
  return r;
}

Run Window(const Work& w) {
  w.CleanDestination();
  Pty pty = OpenPty();
  orba::test::StandInSession session;
  gConfig.Clear();
  gConfig.comPorts.push_back(orba::test::ComEntry(pty.slave, "Pty", 57600));
  Run r;
  if (OpenPorts() != 0) return r;
  HWND frame = CreateWindowFromTemplate(ID_ZMODEM_WINDOW, session.hwnd(), kZmodemClass);
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  FileEntry files[kMaxFiles]{};
  orba::CopyText(files[0].path, (w.src / kFileName).string());
  files[0].size = static_cast<uint32_t>(w.data.size());
  TransferArea area{};
  area.sessionWindow = session.hwnd();
  area.port = orba::test::ComPort(0);
  area.fileList = files;
  area.blockMode = 1;
  area.file = -1;

  QElapsedTimer sinceTick;
  QTimer ticker;
  int ticks = 0;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    r.longestGapMs = std::max(r.longestGapMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 10);
    sinceTick.restart();
  });
  QElapsedTimer clock;
  clock.start();
  pid_t receiver = SpawnOnLine({kRz, "-b", "-y"}, pty.master, w.dst.string());
  close(pty.master);
  sinceTick.start();
  ticker.start(10);
  WinSendMsg(client, UM_ZM_SEND, &area, nullptr);
  while (session.ResultsOf(UM_ZM_SEND_DONE).empty() && clock.elapsed() < 600000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ticker.stop();
  bool done = !session.ResultsOf(UM_ZM_SEND_DONE).empty() && session.ResultsOf(UM_ZM_SEND_DONE).back() == 100;
  bool received = WaitFor(receiver);
  r.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  r.ticksPerSecond = ticks / r.seconds;
  r.ok = done && received && w.Arrived();
  if (auto* status = qobject_cast<QPlainTextEdit*>(WinQueryWidget(WinWindowFromID(client, orba::kFieldStatus))))
    r.statusLines = static_cast<size_t>(status->blockCount());
  WinDestroyWindow(frame);
  ClosePorts();
  gConfig.Clear();
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = 32;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--mib")
      mib = std::strtoul(argv[i + 1], nullptr, 10);
    else if (a == "--runs")
      runs = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: zmodem_window_bench [--mib N] [--runs N]\n");
      return 2;
    }
  }
  if (access(kRz, X_OK) != 0) {
    std::fprintf(stderr, "zmodem_window_bench: %s is missing (scripts/setup.sh installs lrzsz)\n", kRz);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  EnsureApp();
  RegisterZmodemWindow(0);

  char pattern[] = "/tmp/orba-zmwindow-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 2;
  Work w;
  w.src = fs::path(pattern) / "src";
  w.dst = fs::path(pattern) / "dst";
  fs::create_directories(w.src);
  w.data.resize(mib << 20);
  std::mt19937_64 gen(11);
  for (size_t i = 0; i < w.data.size(); i += 8) {
    uint64_t v = gen();
    for (size_t k = 0; k < 8 && i + k < w.data.size(); ++k) w.data[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  std::ofstream(w.src / kFileName, std::ios::binary)
      .write(reinterpret_cast<const char*>(w.data.data()), static_cast<std::streamsize>(w.data.size()));

  std::vector<double> window, tool, gaps, tickRates;
  size_t lines = 0;
  bool ok = true;
  for (int run = 0; run < runs; ++run) {
    for (bool inWindow : run % 2 == 0 ? std::vector<bool>{true, false} : std::vector<bool>{false, true}) {
      Run r = inWindow ? Window(w) : OrbaSz(w);
      if (!r.ok) std::printf("  %s: the file did not arrive whole\n", inWindow ? "window" : "orba-sz");
      ok = ok && r.ok;
      (inWindow ? window : tool).push_back(r.seconds);
      if (inWindow) {
        gaps.push_back(r.longestGapMs);
        tickRates.push_back(r.ticksPerSecond);
        lines = r.statusLines;
      }
    }
  }
  double mibs = static_cast<double>(mib);
  double ours = mibs / Median(window), theirs = mibs / Median(tool), ratio = ours / theirs;
  std::printf("== Zmodem window against orba-sz: %zu MiB random over a pty to rz -b -y, median of %d runs each\n", mib,
              runs);
  std::printf("window   %8.1f MiB/s\norba-sz  %8.1f MiB/s\nratio    %8.2fx  goal at least 0.90x: %s\n", ours, theirs,
              ratio,
              !ok            ? "FAILED"
              : ratio >= 0.9 ? "met"
                             : "NOT met");
  double worst = *std::max_element(gaps.begin(), gaps.end());
  std::printf(
      "event loop: a 10-ms timer came %.0f times a second; its longest delay during a transfer %.1f ms (median of "
      "runs %.1f ms); responsive (under 100 ms): %s\n",
      Median(tickRates), worst, Median(gaps), worst < 100 ? "yes" : "no");
  std::printf("status field: %zu lines after the last transfer\n", lines);
  fs::remove_all(pattern);
  return ok ? 0 : 1;
}
