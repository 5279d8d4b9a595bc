// The profile container reader on any bytes: it must not crash or hang, and
// what it accepts must come back the same after our writer lays it out anew.
#include <cstdlib>

#include "config/profile_container.h"

static bool Same(const std::vector<ProfileApp>& a, const std::vector<ProfileApp>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].keys.size() != b[i].keys.size()) return false;
    for (size_t k = 0; k < a[i].keys.size(); ++k)
      if (a[i].keys[k].name != b[i].keys[k].name || a[i].keys[k].data != b[i].keys[k].data) return false;
  }
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<ProfileApp> apps;
  std::string why;
  if (!ParseProfileImage({data, size}, &apps, &why)) return 0;
  // Applications without keys are not written, so they are not expected back.
  std::erase_if(apps, [](const ProfileApp& app) { return app.keys.empty(); });
  std::vector<ProfileApp> again;
  if (!ParseProfileImage(BuildProfileImage(apps), &again, &why) || !Same(apps, again)) std::abort();
  return 0;
}
