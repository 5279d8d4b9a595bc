/*
 * Runs ifcico behind socat, on a loopback TCP port or on a pseudo-terminal, with its files under
 * one folder. Configure writes what ifcico reads and belongs before ListenOnTcp or RunOnPty. Both
 * of these start socat through Spawn as the one child group_, so starting either ends the one
 * before. Connect needs the port_ that a successful ListenOnTcp has stored.
 */
#include "support/ifcico_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/fixed_text.h"
#include "support/files.h"

namespace orba::test {
namespace fs = std::filesystem;
namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// A port that was free a moment ago.  socat cannot tell which port it got
// when asked for port 0, so the test picks one and socat binds it again
// (reuseaddr); ListenOnTcp tries again if another program took it meanwhile.
uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  // Binding to port 0 lets the kernel choose, and getsockname reads the choice back; the result
  // stays 0 if either fails.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// True once something listens on 127.0.0.1:port (read from the kernel's
// socket table, so that no probing call reaches ifcico).
bool Listening(uint16_t port) {
  char local[32];
  FormatText(local, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    fields >> slot >> address >> remote >> state;
    // State 0A is a listening socket; a mere connection from the same port does not count.
    if (address == local && state == "0A") return true;
  }
  return false;
}

}  // namespace

IfcicoPeer::IfcicoPeer(const std::string& dir)
    : dir_(dir + "/ifcico"), inbound_(dir_ + "/inb"), outbound_(dir_ + "/outb") {
  for (const std::string& d : {dir_, inbound_, outbound_, dir_ + "/pub", dir_ + "/files"}) fs::create_directories(d);
}

bool IfcicoPeer::Available() { return access(kIfcico, X_OK) == 0 && access(kSocat, X_OK) == 0; }

void IfcicoPeer::Configure(bool emsi, const std::string& ourPassword, const IfcicoIdentity& identity) {
  std::ofstream(dir_ + "/passwds") << "password 2:240/5@fidonet " << ourPassword << "\n";
  std::ofstream config(dir_ + "/config");
  config << "logfile " << dir_ << "/log\nerrfile " << dir_ << "/err\ndebugfile " << dir_ << "/debug\n"
         << "address 2:5020/999\ninclude " << dir_ << "/passwds\n"
         << "inbound " << inbound_ << "\nlistinbound " << inbound_ << "\nprotinbound " << inbound_ << "\n"
         << "outbound " << outbound_ << "\npublic " << dir_ << "/pub\nnodelist " << dir_ << "/nodelist\n"
         << "Name " << identity.name << "\nLocation " << identity.location << "\nSysOp " << identity.sysop
         << "\nPhone " << identity.phone << "\n"
         << "Speed 33600\nFlags CM,XA\n";
  if (!emsi) config << "options NoEMSI\n";
}

// The flow file is appended to, one path a line, so files queued by earlier calls stay in it.
std::string IfcicoPeer::QueueForUs(const std::string& name, const std::string& content) {
  std::string path = dir_ + "/files/" + name;
  WriteFile(path, content);
  // 2:240/5 in ifcico's own zone: net 240 and node 5 in hex.
  std::ofstream(outbound_ + "/00f00005.flo", std::ios::app) << path << "\n";
  return path;
}

bool IfcicoPeer::Spawn(const std::vector<std::string>& args) {
  ChildOptions options;
  options.ownGroup = true;
  return group_.Start(args, options);
}

bool IfcicoPeer::ListenOnTcp() {
  // With exec, ifcico takes the place of the shell that SYSTEM starts.
  std::string system = std::string("SYSTEM:exec ") + kIfcico + " -I " + dir_ + "/config";
  for (int attempt = 0; attempt < 5; ++attempt) {
    uint16_t port = FreePort();
    // With fork, socat serves each connection in a child process and listens on, so one start is
    // enough for several calls.
    std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
    if (!Spawn({kSocat, listen, system})) return false;
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      // This is asked before Listening, because a port held by another program would show up in
      // the table as well.
      if (group_.Ended()) break;  // the port was taken
      if (Listening(port)) {
        port_ = port;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Cut();
  }
  return false;
}

int IfcicoPeer::Connect() const {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port_);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

bool IfcicoPeer::RunOnPty(std::string* device) {
  std::string link = dir_ + "/line";
  // With wait-slave, socat holds back until something opens the device, so ifcico does not start
  // talking before the test is on the line.
  std::string pty = "PTY,link=" + link + ",rawer,wait-slave";
  std::string system = std::string("SYSTEM:exec ") + kIfcico + " -I " + dir_ + "/config";
  if (!Spawn({kSocat, pty, system})) return false;
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    std::error_code ec;
    // canonical fails as long as socat has not made the link, which keeps the loop polling; after
    // that it yields the real device behind the link.
    fs::path real = fs::canonical(link, ec);
    if (!ec) {
      *device = real.string();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string IfcicoPeer::Log() const { return ReadFile(dir_ + "/log"); }

uintmax_t IfcicoPeer::BytesReceivingNow() const {
  uintmax_t total = 0;
  std::error_code ec;
  // If the tmp folder does not exist, ec is set and the loop has nothing to visit, so the total is
  // 0.
  for (const auto& e : fs::directory_iterator(inbound_ + "/tmp", ec))
    if (e.is_regular_file(ec)) total += e.file_size(ec);
  return total;
}

}  // namespace orba::test
