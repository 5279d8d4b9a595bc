#include "config/profile.h"

#include <cstring>

#include "config/profile_container.h"
#include "config/profile_store.h"
#include "platform/log.h"
#include "platform/pres_param_store.h"

namespace {

bool Problem(std::string* problem, std::string text) {
  if (problem) *problem = std::move(text);
  return false;
}

// Reads `key` into exactly `size` bytes at `buffer`.
bool ReadKey(HINI ini, const char* key, void* buffer, size_t size, std::string* problem) {
  ULONG n = ULONG(size);
  if (PrfQueryProfileData(ini, kProfileApp, key, buffer, &n)) return true;
  return Problem(problem, std::string("key \"") + key + "\" is missing");
}

// Reads a table: its count key and, when the count is not 0, its entries.
// A missing entries key leaves the count's worth of zeroed entries.
template <typename Entry>
bool ReadTable(HINI ini, const char* countKey, const char* entriesKey, std::vector<Entry>& table,
               std::string* problem) {
  uint16_t count = 0;
  if (!ReadKey(ini, countKey, &count, sizeof count, problem)) return false;
  if (count == 0) return true;
  // The entries are one value, so a table can hold no more than fit in one.
  if (count > MaxTableEntries<Entry>()) count = uint16_t(MaxTableEntries<Entry>());
  table.assign(count, Entry{});
  return ReadKey(ini, entriesKey, table.data(), table.size() * sizeof(Entry), problem);
}

// Stores one value of the profile WriteConfig makes.  The store refuses only
// empty names and values over the largest size, and WriteConfig has measured
// every table against that size first (TableFits) and cut the PresParams
// chain to it, so no value here is refused.
void Put(HINI ini, const char* key, const void* data, ULONG size) {
  (void)PrfWriteProfileData(ini, kProfileApp, key, data, size);
}

template <typename Entry>
void WriteTable(HINI ini, const char* countKey, const char* entriesKey, const std::vector<Entry>& table) {
  uint16_t count = uint16_t(table.size());
  Put(ini, countKey, &count, sizeof count);
  Put(ini, entriesKey, table.data(), ULONG(table.size() * sizeof(Entry)));
}

template <typename Entry>
bool TableFits(const char* name, const std::vector<Entry>& table, std::string* problem) {
  if (table.size() <= MaxTableEntries<Entry>()) return true;
  return Problem(problem, std::string("table \"") + name + "\" has " + std::to_string(table.size()) +
                              " entries, a profile holds at most " + std::to_string(MaxTableEntries<Entry>()));
}

// The serial line values every COM port is opened with, whatever was stored.
void SetFixedLineValues(std::vector<PortEntry>& ports) {
  for (PortEntry& port : ports) {
    port.settings.usWriteTimeout = 6000;
    port.settings.usReadTimeout = 0;
    port.settings.bErrorReplacementChar = 0;
    port.settings.bBreakReplacementChar = 0;
    port.settings.bXONChar = 0x11;
    port.settings.bXOFFChar = 0x13;
  }
}

bool ReadAll(HINI ini, ConfigStore& store, bool forUse, std::string* problem) {
  if (!ReadKey(ini, "MySystem", &store.mySystem, sizeof store.mySystem, problem) ||
      !ReadKey(ini, "Others", &store.others, sizeof store.others, problem) ||
      !ReadKey(ini, "Paths", &store.paths, sizeof store.paths, problem) ||
      !ReadKey(ini, "Mail", &store.mail, sizeof store.mail, problem) ||
      !ReadKey(ini, "Launch", &store.launch, sizeof store.launch, problem) ||
      !ReadTable(ini, "A_COMPort", "COMPort", store.comPorts, problem))
    return false;
  if (forUse) SetFixedLineValues(store.comPorts);
  if (!ReadTable(ini, "A_ISDNPort", "ISDNPort", store.isdnPorts, problem) ||
      !ReadTable(ini, "A_Modem", "Modem", store.modems, problem) ||
      !ReadTable(ini, "A_ISDN", "ISDN", store.isdnProfiles, problem) ||
      !ReadKey(ini, "MainWinSWP", &store.mainWinSwp, sizeof store.mainWinSwp, problem))
    return false;
  ULONG size = 0;
  if (store.mail.savePresParams != 0 && PrfQueryProfileSize(ini, kProfileApp, "PresParams", &size) && size != 0) {
    store.presParams.assign(size, 0);
    // Its size was just read: the value is there.
    (void)PrfQueryProfileData(ini, kProfileApp, "PresParams", store.presParams.data(), &size);
    // A damaged value is not used at all: no window gets half of it.
    if (forUse && !orba::IsValidPresParamStore(store.presParams))
      store.presParams.assign(orba::kEmptyPresParamStoreSize, 0);
  }
  return true;
}

}  // namespace

std::vector<uint8_t> StoredPresParams(const std::vector<uint8_t>& buffer) {
  size_t end = 0;
  while (buffer.size() - end >= 2) {
    size_t length = buffer[end] | buffer[end + 1] << 8;
    if (length == 0 || length > buffer.size() - end || end + length + 2 > kMaxProfileValueSize) break;
    end += length;
  }
  std::vector<uint8_t> chain(buffer.begin(), buffer.begin() + end);
  chain.push_back(0);
  chain.push_back(0);
  return chain;
}

bool ReadConfig(const char* fileName, ConfigStore& store, bool forUse, std::string* problem) {
  store.Clear();
  HINI ini = PrfOpenProfile(fileName, problem);
  if (!ini) return false;
  bool complete = ReadAll(ini, store, forUse, problem);
  (void)PrfCloseProfile(ini);  // nothing was written: closing only frees the handle
  return complete;
}

bool WriteConfig(const char* fileName, const ConfigStore& store, std::string* problem) {
  if (!TableFits("COMPort", store.comPorts, problem) || !TableFits("ISDNPort", store.isdnPorts, problem) ||
      !TableFits("Modem", store.modems, problem) || !TableFits("ISDN", store.isdnProfiles, problem))
    return false;
  // A new profile rather than the old one opened: no key of an earlier
  // layout survives, and the old file stays whole until the new one is
  // complete.
  HINI ini = PrfCreateProfile(fileName, problem);
  if (!ini) return false;
  Put(ini, "MySystem", &store.mySystem, sizeof store.mySystem);
  Put(ini, "Others", &store.others, sizeof store.others);
  Put(ini, "Paths", &store.paths, sizeof store.paths);
  Put(ini, "Mail", &store.mail, sizeof store.mail);
  Put(ini, "Launch", &store.launch, sizeof store.launch);
  WriteTable(ini, "A_COMPort", "COMPort", store.comPorts);
  WriteTable(ini, "A_ISDNPort", "ISDNPort", store.isdnPorts);
  WriteTable(ini, "A_Modem", "Modem", store.modems);
  WriteTable(ini, "A_ISDN", "ISDN", store.isdnProfiles);
  Put(ini, "MainWinSWP", &store.mainWinSwp, sizeof store.mainWinSwp);
  if (store.mail.savePresParams != 0) {
    std::vector<uint8_t> chain = StoredPresParams(store.presParams);
    Put(ini, "PresParams", chain.data(), ULONG(chain.size()));
  } else {
    Put(ini, "PresParams", nullptr, 0);
  }
  return PrfCloseProfile(ini, problem);
}

bool ReadProfile(const char* fileName) { return ReadConfig(fileName, gConfig, true); }

bool WriteProfile(const char* fileName) {
  std::string problem;
  if (WriteConfig(fileName, gConfig, &problem)) return true;
  // The settings stay in memory only: the user must know before they are lost.
  ErrorBox(0, "Settings not saved to %s: %s", fileName, problem.c_str());
  return false;
}
