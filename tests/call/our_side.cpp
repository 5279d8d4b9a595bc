/*
 * Builds the calling side of a test in two forms: the global gConfig, filled in memory, and files
 * under one test folder. ConfigureOurSide comes first, since it creates the folders and the port
 * and modem entries that the other two functions rely on. UseIsdnPort then edits that same
 * gConfig, so a caller that stores the configuration as a profile must do so after it.
 * CompileNodelist needs only the folders and leaves gConfig alone, so it also works once gConfig
 * has been cleared.
 */
#include "our_side.h"

#include <filesystem>
#include <fstream>

#include "config/config_store.h"
#include "platform/fixed_text.h"
#include "support/child_process.h"

namespace calltest {

namespace {

// Fills the list from entry 0 and leaves later entries as they were, so the caller passes a zeroed
// profile and no more texts than the array holds.
void SetList(ResultText* list, std::initializer_list<const char*> texts) {
  int i = 0;
  for (const char* t : texts) orba::CopyText(list[i++], sizeof(ResultText), t);
}

}  // namespace

OurSide ConfigureOurSide(const std::string& dir, uint16_t peerPort, const std::string& password, int16_t dialInterval,
                         uint16_t maxRedial) {
  // The values follow the field order of OurSide. The inbound path keeps its final slash because
  // tests append a bare file name to it.
  OurSide side{dir, dir + "/in/", dir + "/ORBA.LOG", dir + "/ORBA.INI"};
  for (const char* sub : {"in", "nodelist", "temp", "netmail"}) std::filesystem::create_directories(dir + "/" + sub);

  // Ports and modems are appended below, while UseIsdnPort changes modems[0], so entries of an
  // earlier setup must not remain.
  gConfig.Clear();
  MySystem& me = gConfig.mySystem;
  me.mainAddress = {2, 240, 5, 0};
  orba::CopyText(me.sysop, "Olga Orba");
  orba::CopyText(me.systemName, "Orba Test Point");
  orba::CopyText(me.city, "Hamburg");
  orba::CopyText(me.phone, "49-40-555");
  orba::CopyText(me.flags, "CM,XA");
  me.baud = 33600;
  gConfig.others.passwords[0].address = {2, 5020, 999, 0};
  orba::CopyText(gConfig.others.passwords[0].password, password);

  Paths& paths = gConfig.paths;
  orba::CopyText(paths.nodelistPath, dir + "/nodelist/");
  orba::CopyText(paths.inboundPath, side.inbound);
  orba::CopyText(paths.tempPath, dir + "/temp/");
  orba::CopyText(paths.netmailPath, dir + "/netmail/");
  orba::CopyText(paths.logFile, side.logFile);
  orba::CopyText(gConfig.mail.pickup, "PUA");
  gConfig.mail.cmOnly = 1;

  PortEntry port{};
  port.settings.baudRate = 33600;
  port.settings.dataBits = 8;
  port.settings.usWriteTimeout = 6000;
  port.settings.bXONChar = 0x11;
  port.settings.bXOFFChar = 0x13;
  orba::CopyText(port.device, "TCP");
  orba::CopyText(port.codename, "Net");
  gConfig.comPorts.push_back(port);

  // The virtual modem echoes commands and answers as a Hayes modem does.
  ModemProfile m{};
  orba::CopyText(m.init, "ATZ|");
  orba::CopyText(m.dialPrefix, "ATD");
  // With peerPort 24554 the suffix is ":24554|", which follows the dialled 127.0.0.1.
  orba::CopyText(m.dialSuffix, ":" + std::to_string(peerPort) + "|");
  SetList(m.positiveResults, {"CONNECT*"});
  SetList(m.negativeResults, {"BUSY", "NO CARRIER", "ERROR"});
  SetList(m.otherResults, {"OK", "ATZ", "ATD*"});
  m.dialInterval = dialInterval;
  m.dialTimeout = 20;
  m.maxRedial = maxRedial;
  // Matches the codename given to the TCP port above, which ties this profile to that port.
  orba::CopyText(m.portCodes[0], sizeof(PortCode), "Net");
  m.modemTypes[0] = 4;  // V34, as the nodelist gives the node
  m.modemTypes[1] = 256;
  gConfig.modems.push_back(m);

  gConfig.mainWinSwp = MainWinSWP{};
  gConfig.mainWinSwp.cx = 640;
  gConfig.mainWinSwp.cy = 480;
  return side;
}

void UseIsdnPort(const OurSide& side, uint16_t peerPort, const std::string& settings) {
  IsdnPortEntry port{};
  port.maxMessages = 32;
  port.maxB2Connections = 1;
  port.maxB2Blocks = 7;
  port.maxB2BlockLen = 2048;
  orba::CopyText(port.codename, "Isdn");
  gConfig.isdnPorts.push_back(port);

  IsdnProfile isdn{};
  isdn.bChannel = 1;
  isdn.infoMask = 0x44;
  isdn.service = 7;
  isdn.b2Protocol = 1;  // X.75
  isdn.b2Frames = 2048;
  isdn.b2AddressA = 3;
  isdn.b2AddressB = 1;
  isdn.b2Modulo = 8;
  isdn.b2WindowSize = 7;
  isdn.b3Protocol = 4;  // transparent
  isdn.dialInterval = gConfig.modems[0].dialInterval;
  isdn.dialTimeout = 20;
  isdn.maxRedial = gConfig.modems[0].maxRedial;
  orba::CopyText(isdn.portCodes[0], sizeof(PortCode), "Isdn");
  isdn.modemTypes[0] = 4;
  isdn.modemTypes[1] = 256;
  gConfig.isdnProfiles.push_back(isdn);
  // Overwrites the 4 that the ISDN profile now carries, so only that profile matches the node.
  gConfig.modems[0].modemTypes[0] = 256;

  std::ofstream(side.dir + "/capi.conf") << settings;
  // The nodelist gives the node the phone 127.0.0.1: an ISDN dial calls its digits.
  std::ofstream(side.dir + "/capi.directory") << "127001 127.0.0.1:" << peerPort << "\n";
}

bool CompileNodelist(const OurSide& side, const std::string& toolsDir) {
  std::string text = side.dir + "/nodelist/NODELIST.001";
  // The temporary stream closes at the end of this statement, so the text is complete on disk
  // before the compiler starts. The last entry takes zone 2 and net 5020 from the lines above it,
  // giving 2:5020/999.
  std::ofstream(text, std::ios::binary) << "Zone,2,Europe,Somewhere,Zone_Coord,000-0-0-0-0,9600,CM\r\n"
                                           "Host,5020,Moscow_Net,Moscow,Host_Sysop,7-095-1,9600,CM\r\n"
                                           ",999,Test_Station,Moscow,Test_Sysop,000-127-0-0-1,33600,CM,XA,V34\r\n";
  return orba::test::RunProgram({toolsDir + "/orba-nlc/orba-nlc", "compile", text, side.dir + "/nodelist/"}) == 0;
}

}  // namespace calltest
