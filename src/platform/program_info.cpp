/*
 * Scans the arguments from left to right, so the first of "--help" and "--version" decides, and
 * whatever follows "--" is left to the program itself.
 */
#include "platform/program_info.h"

#include <cstdio>
#include <cstring>

namespace orba {

const char* OrbaVersion() { return ORBA_VERSION; }

bool AnswerHelpOrVersion(int argc, char** argv, const char* program, const char* help) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(help, stdout);
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s (Orba) %s\n", program, OrbaVersion());
      return true;
    }
  }
  return false;
}

}  // namespace orba
