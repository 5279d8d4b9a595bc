// The process-wide configuration: one of each record, the four tables, the
// main window placement and the presentation-parameter buffer.
//
// Written only on the main thread (profile reading at start-up, the settings
// notebook) while no worker runs; read by everyone without locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/records.h"

struct ConfigStore {
  MySystem mySystem;
  Others others;
  Paths paths;
  Mail mail;
  Launch launch;
  std::vector<PortEntry> comPorts;       // "COMPort", count "A_COMPort"
  std::vector<IsdnPortEntry> isdnPorts;  // "ISDNPort", count "A_ISDNPort"
  std::vector<ModemProfile> modems;      // "Modem", count "A_Modem"
  std::vector<IsdnProfile> isdnProfiles; // "ISDN", count "A_ISDN"
  MainWinSWP mainWinSwp;
  // The presentation-parameter chain; its size is the buffer's capacity.
  // Starts as 100 zero bytes (an empty chain).
  std::vector<uint8_t> presParams;

  // Every record, count and table zero; the chain 100 zero bytes.
  void Clear();
};

extern ConfigStore gConfig;

// A table's entries are stored as one profile value of at most 65535 bytes,
// so a table holds at most this many entries (COMPort 1023, ISDNPort 2047,
// Modem 89, ISDN 390).
template <typename Entry>
constexpr size_t MaxTableEntries() {
  return 0xFFFF / sizeof(Entry);
}
