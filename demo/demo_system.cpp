#include "demo_system.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "config/config_store.h"
#include "config/profile.h"
#include "mail/stored_message.h"
#include "platform/fixed_text.h"
#include "settings/profile_pages.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

bool WriteFile(const std::string& path, const std::string& bytes, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (out.flush()) return true;
  *error = "cannot write " + path;
  return false;
}

ConfigStore Profile() {
  ConfigStore s;
  s.Clear();
  MySystem& me = s.mySystem;
  me.mainAddress = kOurAddress;
  orba::CopyText(me.sysop, "Demo User");
  orba::CopyText(me.systemName, "Orba demo system");
  orba::CopyText(me.city, "this computer");
  orba::CopyText(me.phone, "-Unpublished-");
  orba::CopyText(me.flags, "CM");
  me.baud = 33600;
  s.others.passwords[0].address = kNodeAddress;
  orba::CopyText(s.others.passwords[0].password, kPassword);

  Paths& paths = s.paths;
  orba::CopyText(paths.nodelistPath, "nodelist/");
  orba::CopyText(paths.inboundPath, "in/");
  orba::CopyText(paths.netmailPath, "netmail/");
  orba::CopyText(paths.tempPath, "temp/");
  orba::CopyText(paths.logFile, "ORBA.LOG");
  orba::CopyText(paths.routeFile, "ROUTE.CFG");
  orba::CopyText(s.mail.pickup, "PUA");
  // The launch line after the session tells in the Logfile window what the
  // demo was and how to go on; the program itself does nothing.
  orba::CopyText(s.launch.program, "/bin/echo");
  orba::CopyText(s.launch.arguments, "This was the Orba demo. Your own system: scripts/run.sh SETUP in its folder");
  s.launch.launchWhen = 1;

  // As the settings notebook makes a new port and a new modem profile.
  PortEntry port{};
  orba::settings::NewComPort(&port);
  s.comPorts.push_back(port);
  ModemProfile modem{};
  orba::settings::NewModem(&modem);
  s.modems.push_back(modem);

  // A saved window place, so that Orba opens as with a profile of one's
  // own instead of with the settings notebook.
  s.mainWinSwp = MainWinSWP{};
  s.mainWinSwp.x = 40;
  s.mainWinSwp.y = 40;
  s.mainWinSwp.cx = 900;
  s.mainWinSwp.cy = 640;
  return s;
}

// A stored message from us to the node, as a mail editor writes it.
std::string StoredMessageBytes(const std::string& subject, uint16_t attribute, const std::string& text) {
  StoredHeader h{};
  orba::CopyText(h.fromUserName, "Demo User");
  orba::CopyText(h.toUserName, "Demo Sysop");
  orba::CopyText(h.subject, subject);
  std::time_t now = std::time(nullptr);
  std::strftime(h.dateTime, sizeof h.dateTime, "%d %b %y  %H:%M:%S", std::localtime(&now));
  h.origNet = static_cast<uint16_t>(kOurAddress.net);
  h.origNode = static_cast<uint16_t>(kOurAddress.node);
  h.destNet = static_cast<uint16_t>(kNodeAddress.net);
  h.destNode = static_cast<uint16_t>(kNodeAddress.node);
  h.attribute = attribute;
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
  char intl[64];
  orba::FormatText(intl, "\x01INTL %d:%d/%d %d:%d/%d\r", kNodeAddress.zone, kNodeAddress.net, kNodeAddress.node,
                   kOurAddress.zone, kOurAddress.net, kOurAddress.node);
  bytes += intl;
  bytes += text;
  bytes += '\0';
  return bytes;
}

}  // namespace

std::string NodelistText(const std::string& dir) { return dir + "/nodelist/NODELIST.001"; }

bool WriteOurSide(const std::string& dir, uint16_t nodePort, std::string* error) {
  for (const char* sub : {"in", "nodelist", "netmail", "temp", "out"}) fs::create_directories(dir + "/" + sub);

  std::string problem;
  if (!WriteConfig((dir + "/ORBA.INI").c_str(), Profile(), &problem)) {
    *error = "cannot write the profile " + dir + "/ORBA.INI: " + problem;
    return false;
  }
  // The node as today's nodelists list a node on the Internet: no phone,
  // its host in INA, raw EMSI over TCP on its own port in IFC.
  const std::string nodelist =
      ";A nodelist of the Orba demo\r\n"
      "Zone,2,Demo_Zone,This_computer,Demo_Coordinator,-Unpublished-,300,CM\r\n"
      "Host,5020,Demo_Net,This_computer,Demo_Host,-Unpublished-,300,CM\r\n"
      ",999,Orba_demo_node,This_computer,Demo_Sysop,-Unpublished-,300,CM,INA:127.0.0.1,IFC:" +
      std::to_string(nodePort) + "\r\n";
  const std::string route =
      "; Netmail of the demo: ours goes to the demo node, and only there.\r\n"
      "ACCEPT-FROM 2:240/5\r\n"
      "SEND-TO 2:5020/999\r\n";
  const std::string attached =
      "A file the Orba demo sends to the demo node with a netmail that has it\r\n"
      "attached. After the session it is in the node's inbound.\r\n";
  const std::string hello = StoredMessageBytes(
      "Hello from the Orba demo", MSG_PRIVATE | MSG_LOCAL,
      "Hello,\r\rthis netmail was packed by the netmail scan and sent to you in a\r"
      "Zmodem session over the virtual modem.\r\r--- Orba demo\r");
  const std::string attach = StoredMessageBytes(kAttachedFile, MSG_PRIVATE | MSG_LOCAL | MSG_FILE_ATTACHED,
                                                "The attached file travels with this message.\r");
  return WriteFile(NodelistText(dir), nodelist, error) && WriteFile(dir + "/ROUTE.CFG", route, error) &&
         WriteFile(dir + "/" + kAttachedFile, attached, error) && WriteFile(dir + "/netmail/1.MSG", hello, error) &&
         WriteFile(dir + "/netmail/2.MSG", attach, error);
}

}  // namespace demo
