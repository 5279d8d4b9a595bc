// The profile text parser on any text: it must not crash or hang, and a
// store it accepts must give the same text again after formatting.
#include <cstdlib>
#include <string_view>

#include "config/profile_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConfigStore store;
  ProfileTextError error;
  if (!ParseProfileText(std::string_view(reinterpret_cast<const char*>(data), size), &store, &error)) return 0;
  std::string text = FormatProfileText(store);
  ConfigStore again;
  if (!ParseProfileText(text, &again, &error) || FormatProfileText(again) != text) std::abort();
  return 0;
}
