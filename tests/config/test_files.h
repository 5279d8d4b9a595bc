// Shared helpers of the configuration tests: whole-file reads as bytes, the
// real test data, and a store filled with distinctive values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_store.h"
#include "platform/fixed_text.h"
#include "support/files.h"
#include "support/temp_dir.h"

using orba::test::TempDir;

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string bytes = orba::test::ReadFile(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  orba::test::WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A file of the real test data in tests/data.
inline std::string TestData(const std::string& relative) { return std::string(ORBA_TEST_DATA) + "/" + relative; }

// A store with a value in every record and every table, texts with stale
// bytes after their terminators, and run-time fields set as they stand while
// ports are open.
inline ConfigStore SampleConfig() {
  ConfigStore s;
  s.Clear();
  s.mySystem.mainAddress = {2, 5020, 1, 0};
  s.mySystem.akas[0] = {2, 5020, 1, 1};
  s.mySystem.akas[1] = {21, 1, 100, 0};
  orba::CopyText(s.mySystem.sysop, "Anna Sysop");
  s.mySystem.sysop[20] = 'x';  // stale memory after the terminator
  orba::CopyText(s.mySystem.systemName, "Anna's Point");
  orba::CopyText(s.mySystem.city, "Moscow");
  orba::CopyText(s.mySystem.phone, "7-095-123-4567");
  orba::CopyText(s.mySystem.flags, "XA,V34");
  s.mySystem.baud = 33600;
  s.others.passwords[0] = {{2, 5020, 999, 0}, {}};
  orba::CopyText(s.others.passwords[0].password, "SECRET");
  s.others.passwords[1] = {{2, -1, -1, -1}, {}};
  orba::CopyText(s.others.passwords[1].password, "ZONE2");
  orba::CopyText(s.paths.nodelistPath, "/var/fido/nodelist/");
  orba::CopyText(s.paths.inboundPath, "/var/fido/in/");
  orba::CopyText(s.paths.netmailPath, "/var/fido/netmail/");
  orba::CopyText(s.paths.tempPath, "/var/fido/tmp/");
  orba::CopyText(s.paths.logFile, "/var/log/fido/ORBA.LOG");
  orba::CopyText(s.paths.routeFile, "/etc/fido/ROUTE.CFG");
  s.mail = {0, 1, 1, 0, 1, "PUA"};
  orba::CopyText(s.launch.program, "/usr/bin/toss");
  orba::CopyText(s.launch.arguments, "-c \"/etc/fido/toss.cfg\" in");
  s.launch.launchWhen = 2;

  PortEntry com{};
  com.settings = {57600, 8, 0, 0, 6000, 0, 0x09, 0xA0, 0x02, 0, 0, 0x11, 0x13};
  orba::CopyText(com.device, "COM2");
  orba::CopyText(com.codename, "USR");
  com.handle = 7;
  com.state = PORT_IN_USE;
  s.comPorts = {com, com};
  orba::CopyText(s.comPorts[1].device, "TCP");
  orba::CopyText(s.comPorts[1].codename, "internet");
  s.comPorts[1].state = PORT_FREE;

  IsdnPortEntry isdn{};
  isdn = {10, 2, 7, 2048, "ISDN1", 3, PORT_FREE, 0};
  s.isdnPorts = {isdn};

  ModemProfile modem{};
  orba::CopyText(modem.init, "ATZ|AT&F1");
  orba::CopyText(modem.dialPrefix, "ATDT");
  orba::CopyText(modem.positiveResults[0], "CONNECT");
  orba::CopyText(modem.negativeResults[0], "BUSY");
  orba::CopyText(modem.negativeResults[1], "NO CARRIER");
  orba::CopyText(modem.otherResults[0], "RINGING");
  modem.dialInterval = -1;
  modem.dialTimeout = 60000;
  modem.maxRedial = 10;
  orba::CopyText(modem.portCodes[0], "USR");
  orba::CopyText(modem.portCodes[1], "internet");
  modem.modemTypes[0] = 0;
  modem.modemTypes[1] = 17;
  modem.modemTypes[2] = 256;
  s.modems = {modem};

  IsdnProfile profile{};
  profile = {1, 0x1F, 7, 0, 1, 2048, 3, 1, 8, 7, 0, 30, 40, 5, {}, {}};
  orba::CopyText(profile.portCodes[0], "ISDN1");
  profile.modemTypes[0] = 64;
  profile.modemTypes[1] = 256;
  s.isdnProfiles = {profile};

  s.mainWinSwp = {0x8F, 400, 640, 120, 80, 3, 0x80000001, 0, 0};
  // One window record (length 10, parameter offset 6, one id, no entries),
  // the chain's end, and stale bytes behind it.
  s.presParams = {10, 0, 6, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEE};
  s.presParams.resize(100, 0);
  return s;
}
