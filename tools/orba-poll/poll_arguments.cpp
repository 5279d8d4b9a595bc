/*
 * Turns the command line of a poll into PollArguments and checks the form of the address. Options
 * are stored as they are met, while other words are collected; the first of these becomes the
 * address and the rest the files. A failure can leave the arguments partly filled, so they count
 * only when the parser returns true.
 */
#include "poll_arguments.h"

#include <regex>

bool IsNodeAddressText(const std::string& text) {
  static const std::regex form(R"(^(?:([0-9]+):)?(?:([0-9]+)/)?([0-9]+)(?:\.([0-9]+))?$)");
  std::smatch parts;
  if (!std::regex_match(text, parts, form)) return false;
  for (size_t i = 1; i < parts.size(); ++i) {
    // The length test comes first, so stol never gets a number too long for it. "32767" passes,
    // "32768" fails on value, and "000001" fails on length. Parts left out are not checked.
    if (parts[i].matched && (parts[i].length() > 5 || std::stol(parts[i].str()) > 32767)) return false;
  }
  return true;
}

bool ParsePollArguments(int argc, char** argv, PollArguments* args, std::string* error) {
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // An empty word counts as positional, and the test for it guards word[0].
    if (optionsEnded || word.empty() || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
    } else if (word == "--debug") {
      args->debug = true;
    } else if (word == "--once") {
      args->once = true;
    } else if (word == "--scan") {
      args->scan = true;
    } else if (word == "--dir" || word == "--request") {
      // An empty value is refused like a missing one.
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        *error = word + " needs a value";
        return false;
      }
      (word == "--dir" ? args->dir : args->requests.emplace_back()) = argv[++i];
    } else if (word == "-h" || word == "--help") {
      error->clear();
      return false;
    } else {
      *error = "unknown option " + word;
      return false;
    }
  }
  if (positional.empty()) {
    *error = "no address to poll";
    return false;
  }
  args->address = positional[0];
  if (!IsNodeAddressText(args->address)) {
    *error = "\"" + args->address + "\" is not a node address (such as 2:5020/999 or 2:5020/999.1)";
    return false;
  }
  args->files.assign(positional.begin() + 1, positional.end());
  return true;
}
