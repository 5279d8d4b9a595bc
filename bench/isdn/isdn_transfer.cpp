// One Zmodem transfer over an ISDN port, for bench/isdn/isdn_bench.sh.
//
//   isdn_transfer send|receive orba|lrzsz FILE WORK [PACE]
//
// The program registers an ISDN port with the CAPI module and calls a
// number that the module's directory (in WORK) maps to a TCP listener of
// its own; lrzsz answers there as the far end, on the accepted socket.  Our
// side is either the mailer's Zmodem engine on the ISDN port's line
// ("orba") or lrzsz run with its standard input and output relayed to the
// same line ("lrzsz"), so that both go through the same paced channel:
// the port layer, the CAPI interface and the module.
//
// send: our side sends FILE, the far end (rz) receives into WORK/far;
// receive: the far end (sz) sends FILE, our side receives into WORK/near.
// PACE is the B channel's bits per second (default 64000; 0 = unpaced).
// Prints the seconds from the B-channel connection to the end of the
// transfer; exits 0 when the file arrived whole.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "config/config_store.h"
#include "platform/fixed_text.h"
#include "platform/log.h"
#include "ports/dialer.h"
#include "ports/ports.h"
#include "protocols/zmodem_console.h"
#include "protocols/zmodem_receiver.h"
#include "protocols/zmodem_sender.h"

namespace {

namespace fs = std::filesystem;

constexpr PortId kIsdn{PORT_ISDN, 0, 0};
constexpr char kNumber[] = "5551234";

int Fail(const std::string& why) {
  std::fprintf(stderr, "isdn_transfer: %s\n", why.c_str());
  return 1;
}

// A listening socket on 127.0.0.1 with a port the system chose.
int Listen(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return -1;
  *port = ntohs(a.sin_port);
  return fd;
}

// Starts `args` in `dir` with standard input and output on `in` and `out`.
pid_t Spawn(const std::vector<std::string>& args, const std::string& dir, int in, int out) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, STDERR_FILENO);
  if (chdir(dir.c_str()) != 0) _exit(127);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// lrzsz on our side: its output goes to the ISDN line, what the line
// receives goes to its input, until it ends.
int RelayLrzsz(const std::vector<std::string>& args, const std::string& dir) {
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return 128;
  pid_t child = Spawn(args, dir, toChild[0], fromChild[1]);
  close(toChild[0]);
  close(fromChild[1]);
  std::atomic<bool> ended{false};
  std::thread out([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(fromChild[0], buf, sizeof buf)) > 0) {
      uint32_t written = 0;
      if (WriteToPort(kIsdn, buf, static_cast<uint32_t>(n), &written) != 0) break;
    }
  });
  std::thread in([&] {
    orba::Line* line = PortLine(kIsdn);
    char buf[4096];
    while (!ended) {
      if (!line->WaitForInput(100)) continue;
      uint32_t got = 0;
      ReadFromPort(kIsdn, buf, sizeof buf, &got);
      for (uint32_t done = 0; done < got;) {
        ssize_t n = write(toChild[1], buf + done, got - done);
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
      }
    }
  });
  int status = WaitFor(child);
  ended = true;
  in.join();
  out.join();
  close(toChild[1]);
  close(fromChild[0]);
  return status;
}

// The mailer's engine on the ISDN line.
bool RunOrba(bool send, const std::string& file, const std::string& inbound) {
  static FileEntry files[kMaxFiles];
  static uint8_t ring[kInputRingSize];
  TransferArea area{};
  area.port = kIsdn;
  area.input.buffer = ring;
  area.blockMode = 1;
  orba::Line& line = *PortLine(kIsdn);
  orba::Clock& clock = orba::SystemClock();
  orba::ConsoleTransferSink sink(stderr, "isdn_transfer", area, false);
  orba::BatchEnd end;
  if (send) {
    orba::CopyText(files[0].path, file);
    files[0].size = static_cast<uint32_t>(fs::file_size(file));
    area.fileList = files;
    end = orba::RunWithCarrierWatch(line, [&] { return orba::RunZmodemSender(line, area, clock, sink); });
  } else {
    area.direction = TransferDirection::kReceiving;
    end = orba::RunWithCarrierWatch(line, [&] { return orba::RunZmodemReceiver(line, area, inbound, clock, sink); });
    if (area.file >= 0) close(area.file);
  }
  return end == orba::BatchEnd::kComplete;
}

class NoStatus final : public DialReporter {
 public:
  void StatusText(const char*) override {}
};

bool SameContent(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  return fa && fb && std::equal(std::istreambuf_iterator<char>(fa), {}, std::istreambuf_iterator<char>(fb), {});
}

// The one file that arrived in `dir` (the receiver may change its name's case).
std::string Arrived(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) return e.path().string();
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6 || (std::string(argv[1]) != "send" && std::string(argv[1]) != "receive") ||
      (std::string(argv[2]) != "orba" && std::string(argv[2]) != "lrzsz")) {
    std::fprintf(stderr, "usage: isdn_transfer send|receive orba|lrzsz FILE WORK [PACE]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const bool send = std::string(argv[1]) == "send";
  const bool orba = std::string(argv[2]) == "orba";
  const std::string file = fs::absolute(argv[3]).string();
  const std::string work = fs::absolute(argv[4]).string();
  const std::string pace = argc == 6 ? argv[5] : "64000";
  const std::string near = work + "/near", far = work + "/far";
  fs::remove_all(near);
  fs::remove_all(far);
  fs::create_directories(near);
  fs::create_directories(far);
  orba::SetLogSink([](const char*) {});
  orba::SetErrorBoxPresenter([](const char* box) {
    std::fprintf(stderr, "isdn_transfer: %s\n", box);
    return 0;
  });

  uint16_t port = 0;
  int listener = Listen(&port);
  if (listener < 0) return Fail("cannot listen on loopback");
  std::ofstream(work + "/capi.conf") << "pace = " << pace << "\ndirectory = capi.directory\n";
  std::ofstream(work + "/capi.directory") << kNumber << " 127.0.0.1:" << port << "\n";
  setenv("ORBA_CAPI_CONFIG", (work + "/capi.conf").c_str(), 1);

  // The settings of a common ISDN card: blocks of 2048 bytes, seven of
  // them unconfirmed.
  IsdnPortEntry entry{};
  entry.maxMessages = 32;
  entry.maxB2Connections = 1;
  entry.maxB2Blocks = 7;
  entry.maxB2BlockLen = 2048;
  orba::CopyText(entry.codename, "Isdn");
  gConfig.isdnPorts.push_back(entry);
  IsdnProfile profile{};
  profile.bChannel = 1;
  profile.infoMask = 0x44;
  profile.service = 7;
  profile.b2Protocol = 1;
  profile.b2Frames = 2048;
  profile.b2AddressA = 3;
  profile.b2AddressB = 1;
  profile.b2Modulo = 8;
  profile.b2WindowSize = 7;
  profile.b3Protocol = 4;
  profile.dialTimeout = 20;
  gConfig.isdnProfiles.push_back(profile);
  OpenPorts();
  if (gConfig.isdnPorts[0].state != PORT_FREE) return Fail("the CAPI module did not register the port");

  // The far end answers the call on the accepted connection.
  pid_t farEnd = -1;
  std::thread answer([&] {
    int call = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (call < 0) return;
    farEnd = send ? Spawn({"rz", "-b", "-y"}, far, call, call) : Spawn({"sz", "-b", "-8", file}, far, call, call);
    close(call);
  });
  NoStatus status;
  char result[53] = {};
  int dial = RunIsdnDial(kIsdn, kNumber, status, result, sizeof result);
  answer.join();
  close(listener);
  if (dial != DIAL_CONNECT || farEnd < 0) return Fail(std::string("the call failed: ") + result);

  auto start = std::chrono::steady_clock::now();
  bool ours;
  if (orba) {
    ours = RunOrba(send, file, near + "/");
  } else {
    ours = RelayLrzsz(send ? std::vector<std::string>{"sz", "-b", "-8", file} : std::vector<std::string>{"rz", "-b", "-y"},
                      near) == 0;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PortHangUp(kIsdn);
  int theirs = WaitFor(farEnd);
  ClosePorts();

  std::string arrived = Arrived(send ? far : near);
  if (!ours || theirs != 0 || arrived.empty() || !SameContent(arrived, file))
    return Fail("the file did not arrive whole (our side " + std::string(ours ? "ended well" : "failed") +
                ", the far end's exit status " + std::to_string(theirs) + ")");
  std::printf("%.2f\n", seconds);
  return 0;
}
