// zmodem_bench: Orba's Zmodem (orba-sz, orba-rz) against lrzsz (sz, rz)
// over the same channels in the same run.  Not a test: it prints figures and
// their ratio to lrzsz's, and says for each goal whether it was met.
//
//   zmodem_bench [--mib N] [--runs N] [--cpu-mib N] [--paced-mib N]
//                [--paced-rate BYTES] [--only throughput|cpu|paced]
//
// - throughput: a file of N MiB (default 48) of random, zero and
//   escape-heavy bytes over a socketpair, TCP on loopback and a pty pair the
//   benchmark opens itself (no relay program in between), each pair of
//   programs run --runs times (default 5), ours and lrzsz's alternating; the
//   median of file bytes per second, and the CPU seconds of each side;
//   then what the pty carries with no protocol, the ceiling of its rows.
// - cpu: instructions per byte of each side under callgrind (valgrind),
//   random and escape-heavy files of --cpu-mib MiB (default 4), each
//   program with its own partner over a socketpair.
// - paced: a line of --paced-rate bytes per second each way (default 8000)
//   made by the benchmark between two socketpairs, a random file of
//   --paced-mib MiB (default 4): file bytes per second as a share of the
//   line's rate, and the CPU each side spent meanwhile.
//
// lrzsz runs as `sz -b --start-8k FILE` and `rz -b -y`.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "spawn_on_line.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kOrbaSz = ORBA_SZ_PATH, kOrbaRz = ORBA_RZ_PATH;
const char* const kSz = "/usr/bin/sz";
const char* const kRz = "/usr/bin/rz";
const char* const kValgrind = "/usr/bin/valgrind";

// The values double as indexes into the result arrays below: 0 is Orba, 1 is Lrzsz. Reordering
// them would swap the columns and turn the ratios round.
enum class Impl { Orba, Lrzsz };
const char* ImplName(Impl i) { return i == Impl::Orba ? "orba" : "lrzsz"; }

struct Options {
  size_t mib = 48;
  int runs = 5;
  size_t cpuMib = 4;
  size_t pacedMib = 4;
  size_t pacedRate = 8000;
  // Empty runs all three measurements.
  std::string only;
};

// A started program with its resources when it has ended.
struct Child {
  // -1 means the program did not start; Wait then leaves the other fields as they are.
  pid_t pid = -1;
  double cpu = 0;  // user + system seconds
  // The exit code, 128 if the program did not exit by itself, or -1 if it was not waited for.
  int status = -1;
};

Child Spawn(const std::vector<std::string>& args, int fd, const std::string& dir) {
  Child c;
  c.pid = SpawnOnLine(args, fd, dir);
  return c;
}

void Wait(Child& c) {
  // wait4 would take -1 or 0 as a request for other children, and so collect the wrong one.
  if (c.pid <= 0) return;
  rusage use{};
  int status = 0;
  // wait4 reports the resources of this one child, where getrusage would add up all the children
  // waited for so far. For example, 0.30 s user and 0.20 s system time give 0.50.
  if (wait4(c.pid, &status, 0, &use) == c.pid) {
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    c.cpu = use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  }
}

// The two ends of a channel: the sender's and the receiver's.
struct Channel {
  // -1 marks an end that is not open. There is no destructor: copies share the same descriptors,
  // and one holder has to call Close.
  int a = -1, b = -1;
  void Close() {
    if (a >= 0) close(a);
    if (b >= 0) close(b);
    a = b = -1;
  }
};

Channel SocketPair() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {};
  return {fds[0], fds[1]};
}

Channel TcpLoopback() {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is left at 0, so bind lets the system choose one; getsockname then puts it into addr
  // for the connect below.
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return {};
  Channel c;
  c.a = socket(AF_INET, SOCK_STREAM, 0);
  // One thread can do both halves, because the listening socket's queue completes the connection
  // before accept is called.
  if (connect(c.a, reinterpret_cast<sockaddr*>(&addr), len) != 0) return {};
  c.b = accept(listener, nullptr, nullptr);
  close(listener);
  // Sends small packets at once. Otherwise TCP could hold back short protocol replies while it
  // waits for an acknowledgement.
  int one = 1;
  setsockopt(c.a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(c.b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return c;
}

// A pty: the sender on its master, the receiver on its slave, both raw.
Channel PtyPair() {
  // O_NOCTTY keeps the pty from becoming this process's controlling terminal. The slave can be
  // opened only after grantpt and unlockpt.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios t{};
  // In its normal mode a terminal echoes input, translates line ends and acts on control
  // characters, which would damage binary data.
  for (int fd : {master, slave}) {
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return {master, slave};
}

enum class Payload { Random, Zero, Escapes };
const char* PayloadName(Payload p) { return p == Payload::Random ? "random" : p == Payload::Zero ? "zero" : "escape-heavy"; }

// Makes the same bytes on each call, as the seed is fixed, so both implementations carry equal
// data. Each 64-bit random number supplies eight bytes, lowest first; the inner loop's second
// condition stops in mid-number when the size is no multiple of eight.
std::vector<uint8_t> MakePayload(Payload p, size_t bytes) {
  std::vector<uint8_t> d(bytes, 0);
  std::mt19937_64 gen(7);
  if (p == Payload::Zero) return d;
  // Escape-heavy: only the bytes Zmodem escapes (always, or after '@').
  const uint8_t set[] = {0x18, 0x10, 0x90, 0x11, 0x91, 0x13, 0x93, 0x0D, 0x8D, '@', 0xC0};
  for (size_t i = 0; i < bytes; i += 8) {
    uint64_t r = gen();
    for (size_t k = 0; k < 8 && i + k < bytes; ++k) {
      uint8_t c = static_cast<uint8_t>(r >> (8 * k));
      // The remainder picks one of the 11 entries: c = 24 gives 24 % 11 = 2, the third. 256 is no
      // multiple of 11, so the first three entries come up slightly more often (24 values of c
      // against 23).
      d[i + k] = p == Payload::Random ? c : set[c % sizeof set];
    }
  }
  return d;
}

struct Work {
  fs::path root, src, dst;
  std::string name = "bench.bin";
  // What was written to src, kept in memory as the reference for Received.
  std::vector<uint8_t> data;
};

void WriteSource(Work& w, const std::vector<uint8_t>& data) {
  w.data = data;
  // The temporary stream closes at the end of this statement. The time stamp has to be set after
  // that, since writing would change it again.
  std::ofstream(w.src / w.name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                        static_cast<std::streamsize>(data.size()));
  // A fixed file time, because Zmodem sends it in the file header and it should not differ between
  // runs.
  struct timespec t[2] = {{1600000000, 0}, {1600000000, 0}};
  utimensat(AT_FDCWD, (w.src / w.name).c_str(), t, 0);
}

// Judges a transfer by content alone, not by exit codes. A missing file reads as no bytes and so
// differs from a source that has some. Orba's receiver stores the name in capitals, so the literal
// here has to follow any change of Work::name.
bool Received(const Work& w, Impl receiver) {
  fs::path got = w.dst / (receiver == Impl::Orba ? std::string("BENCH.BIN") : w.name);
  std::ifstream in(got, std::ios::binary);
  std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), {});
  return back == w.data;
}

std::vector<std::string> SenderArgs(Impl i, const Work& w) {
  // The bare name is enough, because Transfer starts the sender in w.src.
  if (i == Impl::Orba) return {kOrbaSz, w.name};
  return {kSz, "-b", "--start-8k", w.name};
}
std::vector<std::string> ReceiverArgs(Impl i, const Work& w) {
  if (i == Impl::Orba) return {kOrbaRz, w.dst.string()};
  // rz takes no folder argument here: it writes into its working directory, which Transfer sets to
  // w.dst.
  return {kRz, "-b", "-y"};
}

struct RunResult {
  double seconds = 0, senderCpu = 0, receiverCpu = 0;
  bool ok = false;
};

void CleanDestination(const Work& w) {
  // Otherwise a file left by the previous transfer could pass for this one's result.
  fs::remove_all(w.dst);
  fs::create_directories(w.dst);
}

// One transfer over a fresh channel; `wrap` lets one side run under
// another program (callgrind).
RunResult Transfer(Impl impl, Channel ch, Work& w, std::vector<std::string> senderPrefix = {},
                   std::vector<std::string> receiverPrefix = {}) {
  CleanDestination(w);
  std::vector<std::string> s = SenderArgs(impl, w), r = ReceiverArgs(impl, w);
  // The prefix goes in front, so its program becomes the one started and the sender's own command
  // line becomes its arguments.
  s.insert(s.begin(), senderPrefix.begin(), senderPrefix.end());
  r.insert(r.begin(), receiverPrefix.begin(), receiverPrefix.end());
  // The clock covers starting both programs as well as the transfer, and stops when the second of
  // them has ended.
  auto start = Clock::now();
  Child sender = Spawn(s, ch.a, w.src.string());
  Child receiver = Spawn(r, ch.b, w.dst.string());
  // The children have their own copies. While this process held its copies open, an end could not
  // close when its program finished.
  ch.Close();
  // The order of the two waits does not matter: a program that ends early keeps its status and CPU
  // time until it is collected.
  Wait(sender);
  Wait(receiver);
  RunResult res;
  res.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  res.senderCpu = sender.cpu;
  res.receiverCpu = receiver.cpu;
  res.ok = Received(w, impl);
  return res;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Five values give v[2], the middle one; four also give v[2], the upper of the two in the
  // middle.
  return v.empty() ? 0 : v[v.size() / 2];
}

const char* Met(bool met) { return met ? "met" : "NOT met"; }

// What a pty pair carries at all: a writer and a reader in this process,
// 64 KiB a call and no protocol, `mib` MiB, the median of `runs`.  The pty
// hands the reader at most a few KiB a wakeup, so this is the ceiling for
// any Zmodem pair on it.
double PtyCeilingMibs(size_t mib, int runs) {
  std::vector<double> secs;
  const size_t total = mib << 20;
  for (int run = 0; run < runs; ++run) {
    Channel ch = PtyPair();
    if (ch.a < 0) return 0;
    auto start = Clock::now();
    std::thread writer([&ch, total] {
      std::vector<char> block(65536, 'x');
      for (size_t left = total; left > 0;) {
        ssize_t n = write(ch.a, block.data(), std::min(left, block.size()));
        if (n <= 0) return;
        left -= static_cast<size_t>(n);
      }
    });
    std::vector<char> block(65536);
    for (size_t got = 0; got < total;) {
      ssize_t n = read(ch.b, block.data(), block.size());
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    writer.join();
    secs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    ch.Close();
  }
  return static_cast<double>(mib) / Median(secs);
}

void Throughput(const Options& o, Work& w) {
  std::printf("== Throughput: %zu MiB, median of %d runs each, ours and lrzsz alternating\n", o.mib, o.runs);
  std::printf("%-10s %-13s %12s %12s %7s %6s  %s\n", "channel", "file", "orba MiB/s", "lrzsz MiB/s", "ratio", "goal",
              "CPU s/MiB send, recv (orba | lrzsz)");
  struct ChannelKind {
    const char* name;
    Channel (*make)();
    double goal;
  } channels[] = {{"socketpair", SocketPair, 1.5}, {"tcp", TcpLoopback, 1.5}, {"pty", PtyPair, 1.2}};
  double lrzszOnPty = 0;
  for (const ChannelKind& c : channels) {
    for (Payload p : {Payload::Random, Payload::Zero, Payload::Escapes}) {
      WriteSource(w, MakePayload(p, o.mib << 20));
      std::vector<double> secs[2], scpu[2], rcpu[2];
      bool ok = true;
      for (int run = 0; run < o.runs; ++run) {
        for (Impl impl : run % 2 == 0 ? std::vector<Impl>{Impl::Orba, Impl::Lrzsz} : std::vector<Impl>{Impl::Lrzsz, Impl::Orba}) {
          RunResult r = Transfer(impl, c.make(), w);
          int k = static_cast<int>(impl);
          ok = ok && r.ok;
          if (!r.ok) std::printf("  %s over %s, %s: the file did not arrive whole\n", ImplName(impl), c.name, PayloadName(p));
          secs[k].push_back(r.seconds);
          scpu[k].push_back(r.senderCpu);
          rcpu[k].push_back(r.receiverCpu);
        }
      }
      double mibs = static_cast<double>(o.mib);
      double ours = mibs / Median(secs[0]), theirs = mibs / Median(secs[1]);
      double ratio = ours / theirs;
      std::printf("%-10s %-13s %12.1f %12.1f %6.2fx %5.1fx  %.4f, %.4f | %.4f, %.4f  %s\n", c.name, PayloadName(p), ours,
                  theirs, ratio, c.goal, Median(scpu[0]) / mibs, Median(rcpu[0]) / mibs, Median(scpu[1]) / mibs,
                  Median(rcpu[1]) / mibs, ok ? Met(ratio >= c.goal) : "FAILED");
      if (c.make == PtyPair) lrzszOnPty = std::max(lrzszOnPty, theirs);
    }
  }
  const double ceiling = PtyCeilingMibs(o.mib, o.runs);
  std::printf("%-10s %-13s %12.1f  (no protocol: the most the pty carries; lrzsz's best is %.0f%% of it)\n", "pty",
              "plain copy", ceiling, ceiling > 0 ? 100 * lrzszOnPty / ceiling : 0);
}

// Instructions a program executed, from callgrind's output file.
double CallgrindInstructions(const fs::path& out) {
  std::ifstream in(out);
  std::string line;
  double total = 0;
  while (std::getline(in, line)) {
    // Either line carries the total; if both are present, the last one counts. atof reads the
    // first number after the colon. Without a file or such a line the result is 0.
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) total = std::atof(line.c_str() + line.find(':') + 1);
  }
  return total;
}

void Cpu(const Options& o, Work& w) {
  if (access(kValgrind, X_OK) != 0) {
    std::printf("== CPU: valgrind is not installed (scripts/setup.sh installs it)\n");
    return;
  }
  std::printf("== CPU: instructions per file byte under callgrind, %zu MiB, each program with its own partner\n", o.cpuMib);
  std::printf("%-13s %-9s %12s %12s %7s %6s\n", "file", "side", "orba", "lrzsz", "ratio", "goal");
  for (Payload p : {Payload::Random, Payload::Escapes}) {
    WriteSource(w, MakePayload(p, o.cpuMib << 20));
    const double bytes = static_cast<double>(o.cpuMib << 20);
    // Side 0 measures the sender and side 1 the receiver; the partner runs without valgrind.
    for (int side = 0; side < 2; ++side) {
      double perByte[2] = {0, 0};
      for (Impl impl : {Impl::Orba, Impl::Lrzsz}) {
        fs::path out = w.root / "callgrind.out";
        // A run that writes no output must not be credited with the counts of the one before.
        fs::remove(out);
        std::vector<std::string> wrap = {kValgrind, "--tool=callgrind", "--callgrind-out-file=" + out.string()};
        RunResult r = side == 0 ? Transfer(impl, SocketPair(), w, wrap, {}) : Transfer(impl, SocketPair(), w, {}, wrap);
        perByte[static_cast<int>(impl)] = r.ok ? CallgrindInstructions(out) / bytes : 0;
        if (!r.ok) std::printf("  %s under callgrind: the file did not arrive whole\n", ImplName(impl));
      }
      // Costs, so lower is better, unlike in Throughput: 10 against 25 instructions per byte is
      // 0.40 and meets the goal of 0.5. A failed transfer on either side leads to 0, which the
      // check below counts as not met.
      double ratio = perByte[1] > 0 ? perByte[0] / perByte[1] : 0;
      std::printf("%-13s %-9s %12.2f %12.2f %6.2fx %5.1fx  %s\n", PayloadName(p), side == 0 ? "sender" : "receiver",
                  perByte[0], perByte[1], ratio, 0.5, Met(ratio > 0 && ratio <= 0.5));
    }
  }
}

// Forwards between two sockets at `rate` bytes a second each way: a line
// that carries so much and no more, with no buffer of its own.
class PacedLine {
 public:
  // Takes over both descriptors and starts forwarding at once; the destructor closes them.
  PacedLine(int a, int b, size_t rate) : a_(a), b_(b), rate_(rate) {
    thread_ = std::thread([this] { Run(); });
  }
  ~PacedLine() {
    // The thread has to end before the descriptors are closed, as it may still be using them. The
    // time limit on poll lets it notice stop_ on an idle line.
    stop_ = true;
    thread_.join();
    close(a_);
    close(b_);
  }
  uint64_t carried() const { return carried_; }

 private:
  void Run() {
    // An allowance of bytes for each direction: index 0 is from a to b, index 1 from b to a.
    double tokens[2] = {0, 0};
    auto last = Clock::now();
    bool open[2] = {true, true};
    std::vector<uint8_t> buf(65536);
    while (!stop_ && (open[0] || open[1])) {
      auto now = Clock::now();
      double dt = std::chrono::duration<double>(now - last).count();
      last = now;
      // Elapsed time adds to the allowance, capped at a fiftieth of a second's worth so that an
      // idle line cannot save up for a burst. At 8000 bytes/s, 5 ms add 40 bytes and the cap is
      // 160. The rate has to be at least 50, or the cap stays below the one byte that polling for
      // input requires.
      for (double& t : tokens) t = std::min(t + dt * static_cast<double>(rate_), static_cast<double>(rate_) / 50);
      pollfd p[2] = {{a_, static_cast<short>(open[0] && tokens[0] >= 1 ? POLLIN : 0), 0},
                     {b_, static_cast<short>(open[1] && tokens[1] >= 1 ? POLLIN : 0), 0}};
      poll(p, 2, 5);
      for (int k = 0; k < 2; ++k) {
        if (!(p[k].revents & (POLLIN | POLLHUP))) continue;
        size_t want = std::min(buf.size(), static_cast<size_t>(tokens[k]));
        ssize_t n = read(k == 0 ? a_ : b_, buf.data(), want);
        if (n <= 0) {
          open[k] = false;
          // Passes the end of data on to the other side, while the opposite direction may go on.
          shutdown(k == 0 ? b_ : a_, SHUT_WR);
          continue;
        }
        tokens[k] -= static_cast<double>(n);
        // Counts only the direction from a to b, which Paced connects from sender to receiver.
        if (k == 0) carried_ += static_cast<uint64_t>(n);
        // A stream socket may accept only part of the data, so the rest is offered again.
        for (ssize_t done = 0; done < n;) {
          ssize_t m = write(k == 0 ? b_ : a_, buf.data() + done, static_cast<size_t>(n - done));
          if (m <= 0) break;
          done += m;
        }
      }
    }
  }
  int a_, b_;
  size_t rate_;
  // Atomic, like carried_, because the forwarding thread and the owner both use them.
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> carried_{0};
  std::thread thread_;
};

void Paced(const Options& o, Work& w) {
  std::printf("== Paced line: %zu bytes/s each way, %zu MiB random\n", o.pacedRate, o.pacedMib);
  WriteSource(w, MakePayload(Payload::Random, o.pacedMib << 20));
  // First index the implementation, second 0 for the sender and 1 for the receiver.
  double cpu[2][2] = {};
  for (Impl impl : {Impl::Orba, Impl::Lrzsz}) {
    Channel sender = SocketPair(), receiver = SocketPair();
    RunResult r;
    uint64_t wire = 0;
    {
      // The line owns the two inner ends, and Transfer closes the outer ones given to the
      // programs. The count has to be read inside this block, before the line is destroyed.
      PacedLine line(sender.b, receiver.a, o.pacedRate);
      Channel ends{sender.a, receiver.b};
      r = Transfer(impl, ends, w);
      wire = line.carried();
    }
    double rate = static_cast<double>(o.pacedRate);
    // 4 MiB at 8000 bytes/s need 524.3 s at best; a transfer of 535 s gives 0.98 and meets the
    // 0.97 goal. The line's own share also includes Zmodem's headers, checksums and escapes.
    double fileShare = static_cast<double>(w.data.size()) / r.seconds / rate;
    double wireShare = static_cast<double>(wire) / r.seconds / rate;
    int k = static_cast<int>(impl);
    cpu[k][0] = r.senderCpu;
    cpu[k][1] = r.receiverCpu;
    std::printf("%-6s %8.1f s  file bytes %5.1f%% of the line's rate, line bytes %5.1f%%  CPU: sender %.3f s, receiver %.3f s  %s\n",
                ImplName(impl), r.seconds, 100 * fileShare, 100 * wireShare, r.senderCpu, r.receiverCpu,
                !r.ok ? "FAILED" : impl == Impl::Orba ? (fileShare >= 0.97 ? "goal 97.0%: met" : "goal 97.0%: NOT met") : "");
  }
  std::printf("CPU while on the line, ours against lrzsz's: sender %.2fx, receiver %.2fx (goal at most 1x: %s)\n",
              cpu[0][0] / std::max(cpu[1][0], 1e-3), cpu[0][1] / std::max(cpu[1][1], 1e-3),
              Met(cpu[0][0] <= cpu[1][0] && cpu[0][1] <= cpu[1][1]));
}

int Usage() {
  std::fprintf(stderr,
               "usage: zmodem_bench [--mib N] [--runs N] [--cpu-mib N] [--paced-mib N] [--paced-rate BYTES]\n"
               "                    [--only throughput|cpu|paced]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Each option takes a value, so a lone last argument, such as --help, prints the usage.
    if (i + 1 >= argc) return Usage();
    std::string v = argv[++i];
    if (a == "--mib") o.mib = std::stoul(v);
    else if (a == "--runs") o.runs = std::stoi(v);
    else if (a == "--cpu-mib") o.cpuMib = std::stoul(v);
    else if (a == "--paced-mib") o.pacedMib = std::stoul(v);
    else if (a == "--paced-rate") o.pacedRate = std::stoul(v);
    else if (a == "--only") o.only = v;
    else return Usage();
  }
  for (const char* p : {kSz, kRz}) {
    if (access(p, X_OK) != 0) {
      std::fprintf(stderr, "zmodem_bench: %s is missing (scripts/setup.sh installs lrzsz)\n", p);
      return 2;
    }
  }
  // Writing to a socket whose reader has gone then returns an error, which ends PacedLine's write
  // loop, instead of killing the benchmark. The programs it starts inherit the setting.
  signal(SIGPIPE, SIG_IGN);
  Work w;
  char pattern[] = "/tmp/orba-zmbench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 2;
  // mkdtemp has replaced the X's in place, so pattern now holds the folder's real name.
  w.root = pattern;
  w.src = w.root / "src";
  w.dst = w.root / "dst";
  // Only src is needed here; Transfer creates dst afresh each time.
  fs::create_directories(w.src);
  if (o.only.empty() || o.only == "throughput") Throughput(o, w);
  if (o.only.empty() || o.only == "cpu") Cpu(o, w);
  if (o.only.empty() || o.only == "paced") Paced(o, w);
  fs::remove_all(w.root);
  return 0;
}
