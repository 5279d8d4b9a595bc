// Our system for calls to the ifcico peer: 2:240/5 with one virtual-modem
// port ("TCP", codename "Net"), a modem profile whose result lines fit the
// virtual modem and whose dial suffix names the peer's TCP port, and a
// nodelist that knows 2:5020/999 with the phone 127.0.0.1.  Every folder
// lies under `dir`.
#pragma once

#include <cstdint>
#include <string>

namespace calltest {

struct OurSide {
  std::string dir;       // ends without a separator
  std::string inbound;   // where received files land
  std::string logFile;
  std::string profile;   // dir + "/ORBA.INI"
};

// Fills gConfig for calls to ifcico on `peerPort` and returns the folders.
// The session password for 2:5020/999 is `password`; after a failed call
// the node is due again after `dialInterval` seconds, for at most
// `maxRedial` calls.
OurSide ConfigureOurSide(const std::string& dir, uint16_t peerPort, const std::string& password = "Secret",
                         int16_t dialInterval = 2, uint16_t maxRedial = 3);
// Moves the calls to 2:5020/999 onto ISDN port 0 ("Isdn", beside COM port
// 0): an ISDN profile serves the node's modem type and the modem profile
// none.  The module's settings file (`settings`, default: no pacing) and
// its directory, which maps the node's number to 127.0.0.1:`peerPort`, are
// written as side.dir/capi.conf and side.dir/capi.directory.
void UseIsdnPort(const OurSide& side, uint16_t peerPort, const std::string& settings = "pace = 0\n");
// Compiles the nodelist of ConfigureOurSide into its nodelist folder with
// orba-nlc; false when that failed.
bool CompileNodelist(const OurSide& side, const std::string& toolsDir);

}  // namespace calltest
