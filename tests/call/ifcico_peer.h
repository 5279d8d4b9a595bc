// ifcico, an independent answering mailer, as the remote of a call: its
// configuration, folders and outbound in a temporary folder, attached to an
// ephemeral TCP port on loopback with socat (for calls through the virtual
// modem) or to a pty (for a line that is opened as a device).
//
// ifcico is 2:5020/999 ("Test Sysop" of "Test Station", Moscow); it expects
// us as 2:240/5.  socat and every ifcico it starts form one process group,
// so Cut() ends the line at once, as a dropped call does.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace calltest {

inline constexpr char kIfcico[] = "/usr/lib/ifmail/ifcico";
inline constexpr char kSocat[] = "/usr/bin/socat";

class IfcicoPeer {
 public:
  // Makes its folders under `dir` (which must exist).
  explicit IfcicoPeer(const std::string& dir);
  ~IfcicoPeer();
  IfcicoPeer(const IfcicoPeer&) = delete;
  IfcicoPeer& operator=(const IfcicoPeer&) = delete;

  static bool Available();

  // Writes ifcico's configuration.  `emsi` false offers only WaZOO
  // ("options NoEMSI").  `ourPassword` is the session password it expects
  // from 2:240/5.
  void Configure(bool emsi, const std::string& ourPassword = "Secret");
  // Puts a file for 2:240/5 into ifcico's outbound (a file list entry, the
  // file itself kept); returns its path.
  std::string QueueForUs(const std::string& name, const std::string& content);

  // Listens on 127.0.0.1 at an ephemeral port; every connection starts an
  // ifcico.  False when socat could not be started.
  bool ListenOnTcp();
  uint16_t port() const { return port_; }
  // Runs one ifcico on a new pty; its device (/dev/pts/N) in `device`.
  // ifcico starts talking when the device is opened.
  bool RunOnPty(std::string* device);
  // Ends socat and every ifcico at once.
  void Cut();

  std::string Log() const;
  const std::string& inbound() const { return inbound_; }
  // The partial files of transfers in progress (ifcico's inbound tmp/).
  uintmax_t BytesReceivingNow() const;

 private:
  bool Spawn(const std::vector<std::string>& args);

  std::string dir_, inbound_, outbound_;
  pid_t group_ = 0;
  uint16_t port_ = 0;
};

// A file's whole content ("" when it cannot be read).
std::string ReadFile(const std::string& path);
// Both files exist with the same bytes (sizes in the message otherwise).
::testing::AssertionResult SameFile(const std::string& got, const std::string& want);
// Bytes that differ from one run to the next, so that a compare catches
// any loss or damage.
std::string PatternBytes(size_t size, unsigned seed);
// Writes a file of `size` pattern bytes at dir/name (dir is made when
// missing) and returns its path.
std::string MakePatternFile(const std::string& dir, const std::string& name, size_t size, unsigned seed);
// Runs a program and returns its exit status (-1 when it did not run).
int RunProgram(const std::vector<std::string>& args);

}  // namespace calltest
