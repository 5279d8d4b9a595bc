// Netmail for a call to ifcico (2:5020/999) from our side (2:240/5): a
// route file and four stored messages in our netmail folder (a plain one
// routed through the hub, a crash one that asks to be killed once sent, a
// file attach with KFS, a file request for a file ifcico offers), and the
// checks after a session that delivered them: ifcico holds our packet,
// which CrashMail tosses into the same messages; the request was answered;
// our messages are marked Sent or gone, the KFS file, the packet and the
// request file are gone.
#pragma once

#include <map>
#include <string>

#include "our_side.h"
#include "support/ifcico_peer.h"

namespace calltest {

struct NetmailScenario {
  std::string attached;                  // the KFS file, in dir/out
  std::string offered;                   // in ifcico's public folder
  std::map<int, std::string> messages;   // number -> the stored bytes
  std::string tossDir;                   // CrashMail's folders go under it
};

// Writes the route file (its path goes into gConfig.paths.routeFile) and
// the messages into side's netmail folder; `dir` is the test's folder.
NetmailScenario WriteNetmail(const OurSide& side, const std::string& dir);

// The checks after the delivering session (gtest expectations).
void ExpectNetmailDelivered(const NetmailScenario& scenario, const OurSide& side, const orba::test::IfcicoPeer& peer);

}  // namespace calltest
