/*
 * Reads the settings file into a Settings and finds a called number's host and port in the
 * directory file. LoadSettings cuts a line at its first "=", splits both halves with Words and
 * hands them to ApplySetting, which checks them and fills a local copy; the caller's Settings is
 * assigned after the last line has passed. LookUpNumber splits directory lines with the same
 * Words, and ParseDestination checks addresses for both. Nothing is kept between calls.
 */
#include "settings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace capimod {

namespace {

std::string SettingsFile() {
  const char* named = std::getenv("ORBA_CAPI_CONFIG");
  return named != nullptr && *named != '\0' ? named : "capi.conf";
}

std::string FolderOf(const std::string& file) {
  size_t slash = file.rfind('/');
  // The slash stays on so that a name can be appended directly: "/etc/capi.conf" gives "/etc/".
  return slash == std::string::npos ? "" : file.substr(0, slash + 1);
}

// The words of a line up to a "#".
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Decimal, or hexadecimal after "0x".
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value) {
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // strtoull itself would skip spaces and accept a sign, turning "-1" into a huge value, so the
  // first character is checked here. A letter that passes in decimal text, as in "a1", fails below
  // at the *end test.
  if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[hex ? 2 : 0]))) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *value = v;
  return true;
}

std::string Digits(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

// One "key = value" line into *s; false with *what when it is bad.
bool ApplySetting(const std::string& key, const std::vector<std::string>& values,
                  const std::string& folder, Settings* s, std::string* what) {
  uint64_t n = 0, bytes = 0;
  // Relative paths count from the settings file's folder, not from the current one.
  auto path = [&](const std::string& v) { return !v.empty() && v[0] == '/' ? v : folder + v; };
  if (values.size() == 1 && key == "directory") {
    s->directory = path(values[0]);
  } else if (values.size() == 1 && key == "trace") {
    s->trace = path(values[0]);
  } else if (values.size() == 1 && key == "listen") {
    Destination d;
    if (!ParseDestination(values[0], &d) || values[0].find(':') == std::string::npos) {
      *what = "listen needs address:port";
      return false;
    }
    s->listen = values[0];
  } else if (values.size() == 1 && key == "pace") {
    if (!ParseNumber(values[0], 100000000, &n)) {
      *what = "pace needs bits per second (0 = no pacing)";
      return false;
    }
    s->paceBitsPerSecond = static_cast<uint32_t>(n);
  } else if (values.size() == 1 && (key == "refuse" || key == "refuse-b3")) {
    if (!ParseNumber(values[0], 0xFFFF, &n)) {
      *what = key + " needs an info value (0 = off)";
      return false;
    }
    (key == "refuse" ? s->refuseInfo : s->refuseB3Info) = static_cast<uint16_t>(n);
  } else if ((values.size() == 1 || values.size() == 2) && key == "drop") {
    // The INT64_MAX limit keeps the cast below from going negative, so a given count cannot be
    // mistaken for -1.
    if (!ParseNumber(values[0], 0xFFFF, &n) ||
        (values.size() == 2 && !ParseNumber(values[1], INT64_MAX, &bytes))) {
      *what = "drop needs a reason value and, optionally, a byte count";
      return false;
    }
    s->dropReason = static_cast<uint16_t>(n);
    // Assigned even without a count, so "drop 5" after "drop 5 1000" goes back to -1.
    s->dropAfterBytes = values.size() == 2 ? static_cast<int64_t>(bytes) : -1;
  } else {
    *what = "unknown setting or wrong number of values: " + key;
    return false;
  }
  return true;
}

}  // namespace

bool LoadSettings(Settings* settings, std::string* error) {
  std::string file = SettingsFile();
  std::string folder = FolderOf(file);
  Settings s;
  s.directory = folder + "capi.directory";
  // If the file cannot be opened, the first getline fails, the loop is skipped and the defaults
  // are stored with a true result.
  std::ifstream in(file);
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    size_t eq = line.find('=');
    std::vector<std::string> key = Words(line.substr(0, eq));
    if (eq == std::string::npos) {
      if (key.empty()) continue;  // blank or comment
      *error = file + ":" + std::to_string(lineNumber) + ": a setting is written key = value";
      return false;
    }
    // Reported when the left side is not exactly one word; ApplySetting is then not called and
    // key[0] not read.
    std::string what = "a setting is written key = value";
    if (key.size() != 1 || !ApplySetting(key[0], Words(line.substr(eq + 1)), folder, &s, &what)) {
      *error = file + ":" + std::to_string(lineNumber) + ": " + what;
      return false;
    }
  }
  *settings = s;
  return true;
}

bool ParseDestination(std::string_view text, Destination* destination) {
  std::string_view host = text, port = kDefaultPort;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:24554" close is 4, so three characters from index 1 give "::1", and the rest,
    // ":24554", holds the port.
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port = rest.substr(1);
    }
  } else if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    if (text.find(':', colon + 1) != std::string_view::npos) return false;  // v6 needs brackets
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  uint64_t portNumber = 0;
  // An empty port, as in "host:", fails here too. The number serves only the range check; the port
  // is stored as text.
  if (host.empty() || !ParseNumber(std::string(port), 65535, &portNumber)) return false;
  destination->host = std::string(host);
  destination->port = std::string(port);
  return true;
}

// Reading stops at the first match, so a "*" line hides those after it, and a bad line counts only
// if it comes before the match. Punctuation in a listed number is dropped, so "030-12" matches
// "03012"; `digits` is compared as passed.
LookUp LookUpNumber(const std::string& directoryFile, std::string_view digits,
                    Destination* destination, std::string* error) {
  std::ifstream in(directoryFile);
  if (!in) {
    *error = directoryFile + ": cannot be read";
    return LookUp::kBadFile;
  }
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    Destination d;
    if (words.size() != 2 || !ParseDestination(words[1], &d) ||
        (words[0] != "*" && Digits(words[0]).empty())) {
      *error = directoryFile + ":" + std::to_string(lineNumber) + ": a line is written NUMBER HOST:PORT";
      return LookUp::kBadFile;
    }
    if (words[0] == "*" || Digits(words[0]) == digits) {
      *destination = d;
      return LookUp::kFound;
    }
  }
  return LookUp::kNotListed;
}

}  // namespace capimod
