// The launch program's argument text comes from the profile: splitting it
// must never crash, and the words never hold more than the text did.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "session/launch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the record's text ends at its first zero
  size_t total = 0;
  for (const std::string& word : SplitArguments(text.c_str())) total += word.size();
  if (total > text.size()) std::abort();
  return 0;
}
