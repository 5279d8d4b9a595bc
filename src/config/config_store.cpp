/*
 * Defines the global configuration and its reset to empty, which runs when gConfig is built and
 * again before StartApplication reads the profile.
 */
#include "config/config_store.h"

#include <cstring>

#include "platform/pres_param_store.h"

ConfigStore gConfig = [] {
  ConfigStore s;
  s.Clear();
  return s;
}();

void ConfigStore::Clear() {
  std::memset(&mySystem, 0, sizeof mySystem);
  std::memset(&others, 0, sizeof others);
  std::memset(&paths, 0, sizeof paths);
  std::memset(&mail, 0, sizeof mail);
  std::memset(&launch, 0, sizeof launch);
  comPorts.clear();
  isdnPorts.clear();
  modems.clear();
  isdnProfiles.clear();
  std::memset(&mainWinSwp, 0, sizeof mainWinSwp);
  // Replaces a longer earlier chain too.
  presParams.assign(orba::kEmptyPresParamStoreSize, 0);
}
