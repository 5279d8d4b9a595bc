// ifcico, an independent answering mailer, as the remote of a call (in the
// tests, and as the demo's answering node): its configuration, folders and
// outbound in a folder of its own, attached to
// an ephemeral TCP port on loopback with socat (for calls through the
// virtual modem, or a plain TCP connection) or to a pty (for a line that
// is opened as a device).
//
// ifcico is 2:5020/999 ("Test Sysop" of "Test Station", Moscow); it expects
// us as 2:240/5.  socat and every ifcico it starts form one process group,
// so Cut() ends the line at once, as a dropped call does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace orba::test {

inline constexpr char kIfcico[] = "/usr/lib/ifmail/ifcico";
inline constexpr char kSocat[] = "/usr/bin/socat";

// What ifcico tells about itself in the handshake.
struct IfcicoIdentity {
  std::string name = "Test Station";
  std::string location = "Moscow";
  std::string sysop = "Test Sysop";
  std::string phone = "7-095-555-1234";
};

class IfcicoPeer {
 public:
  // Makes its folders under `dir` (which must exist).
  explicit IfcicoPeer(const std::string& dir);

  static bool Available();

  // Writes ifcico's configuration.  `emsi` false offers only WaZOO
  // ("options NoEMSI").  `ourPassword` is the session password it expects
  // from 2:240/5.
  void Configure(bool emsi, const std::string& ourPassword = "Secret", const IfcicoIdentity& identity = {});
  // Puts a file for 2:240/5 into ifcico's outbound (a file list entry, the
  // file itself kept); returns its path.
  std::string QueueForUs(const std::string& name, const std::string& content);

  // Listens on 127.0.0.1 at an ephemeral port; every connection starts an
  // ifcico.  False when socat could not be started.
  bool ListenOnTcp();
  uint16_t port() const { return port_; }
  // A TCP connection to the listening peer (ListenOnTcp), as a socket; -1
  // when it cannot be made.
  int Connect() const;
  // Runs one ifcico on a new pty; its device (/dev/pts/N) in `device`.
  // ifcico starts talking when the device is opened.
  bool RunOnPty(std::string* device);
  // Ends socat and every ifcico at once.
  void Cut() { group_.Kill(); }

  std::string Log() const;
  const std::string& inbound() const { return inbound_; }
  // The partial files of transfers in progress (ifcico's inbound tmp/).
  uintmax_t BytesReceivingNow() const;

 private:
  bool Spawn(const std::vector<std::string>& args);

  std::string dir_, inbound_, outbound_;
  ChildProcess group_;
  uint16_t port_ = 0;
};

}  // namespace orba::test
