// orba-profile: shows a profile as text and writes a profile from a text, so
// that people and scripts can read and change the configuration.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "config/profile.h"
#include "config/profile_store.h"
#include "config/profile_text.h"
#include "platform/program_info.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;    // a file could not be read or written
constexpr int kBadInput = 2;  // a bad line in the text, or a bad command line

const char kHelp[] = R"(usage: orba-profile new                print the text of an empty profile
       orba-profile dump PROFILE [-o FILE]  print the profile as text (to FILE)
       orba-profile load TEXT PROFILE   write the profile from TEXT ("-": stdin)
       orba-profile list PROFILE        list every application and key of any
                                        profile file, with the value sizes
       orba-profile --help | --version

The text has one section per record, [MySystem] [Others] [Paths] [Mail]
[Launch] [MainWinSWP] [PresParams], and one per table entry, counted from 1:
[COMPort 1] [ISDNPort 1] [Modem 1] [ISDN 1].  Each line is "field = value",
with the field names of the records (mainAddress, sysop, baudRate,
fbCtlHndShake, dialTimeout, ...); lines starting with # or ; are comments.

  addresses   zone:net/node.point, * for -1            mainAddress = 2:5020/1.0
  numbers     decimal                                   dialTimeout = 60
  COM flags   two hex digits                            fbCtlHndShake = 09
  texts       as they are                               sysop = Anna Sysop
  lists       one line per slot, in order               akas = 2:5020/1.1
              a session password: address and text     password = 2:5020/999.0 SECRET

A text with blanks at its ends, control characters or a leading quote is
quoted, with \" \\ and \xHH escapes: init = "ATZ\x0d".  Texts may fill their
field completely (then they have no terminator).

Bytes behind a text's terminator.  Fields keep whatever bytes lay behind the
terminator when they were saved.  When those are all zero, nothing shows.
Otherwise the text is quoted and followed by "tail" and the bytes behind its
terminator in hex, up to the last one that is not zero:
  sysop = "Anna" tail 0078
Leave the tail as it is, or delete it (the bytes then become zero).  A tail
must fit behind the text.

Lists show their slots up to the last slot that is not zero, so an entry
behind a list's end (an AKA whose net is 0, a result text behind an empty
one, a modem type behind the value above 255 that ends the list) is shown
where it lies.  Unused bytes of port entries show as "unused = HEX" only when
they are not zero.

Run-time fields.  handle and state (COMPort), applId and state (ISDNPort)
are stored as they stood at the last save; they carry no meaning until the
ports are opened, which sets them.  They are shown like every field, so that
a profile written from a dump is the same, byte for byte.

[PresParams] holds the window colours and fonts as "chain = HEX" lines; it is
shown and taken only when savePresParams in [Mail] is not 0.

What a text leaves out (fields, list slots, whole sections) is zero, as in a
new profile.  A table has as many entries as its highest section number.
load of a dump gives the same profile, byte for byte; dump, load, dump gives
the same text.

Session passwords.  A dump holds the session passwords of [Others] in the
clear, as the profile does, so that load gives them back.  Keep dumps
private: with -o the file is written with mode 0600 (only you may read it);
printed to a pipe or file by the shell, a note on standard error reminds
you.  Profiles are written with mode 0600 when they are new and keep their
mode when they are replaced.

Exit status: 0 done, 1 a file could not be read or written, 2 a bad line in
the text (with its line number and field; nothing is written) or a bad
command line.
)";

// Short on purpose: the help text is long, so the message just points to it. Returns the status
// for "return Usage();".
int Usage() {
  std::cerr << "orba-profile: bad command line; orba-profile --help tells how to use it\n";
  return kBadInput;
}

// Prints the message and returns the status for a file that could not be read or written, so
// callers can end with "return Failed(...)".
int Failed(const std::string& message) {
  std::cerr << "orba-profile: " << message << "\n";
  return kFailed;
}

// With app null it lists the applications of the profile, otherwise the keys of app. The first
// call asks for the size, the second fills a buffer of that size. A failed query gives an empty
// list, so callers cannot tell it from a profile with no names.
std::vector<std::string> NameList(HINI ini, const char* app) {
  ULONG size = 0;
  std::vector<std::string> names;
  if (!PrfQueryProfileSize(ini, app, nullptr, &size)) return names;
  std::vector<char> list(size);
  if (!PrfQueryProfileData(ini, app, nullptr, list.data(), &size)) return names;
  // The names lie one behind the other, each with a terminator, and an empty name ends the list.
  // For "A", "BC" and the end mark, at goes 0, 2, 5 and stops there. The size test comes first so
  // that the buffer is not read past its end.
  for (size_t at = 0; at < size && list[at];) {
    names.emplace_back(list.data() + at);
    at += names.back().size() + 1;
  }
  return names;
}

// Opens a profile that must exist (the store itself opens a missing file as
// an empty profile).
HINI OpenExisting(const char* file, std::string* why) {
  if (access(file, F_OK) != 0) {
    *why = std::string(file) + ": " + std::strerror(errno);
    return nullptr;
  }
  return PrfOpenProfile(file, why);
}

// Walks applications, then the keys of each, and prints sizes without values. It does not go
// through ReadConfig, so it works on profiles that hold other applications.
int List(const char* file) {
  std::string why;
  HINI ini = OpenExisting(file, &why);
  if (!ini) return Failed(why);
  for (const std::string& app : NameList(ini, nullptr)) {
    for (const std::string& key : NameList(ini, app.c_str())) {
      // Set anew for each key, so a size cannot carry over from the key before.
      ULONG size = 0;
      (void)PrfQueryProfileSize(ini, app.c_str(), key.c_str(), &size);  // the key was just listed
      std::cout << app << " / " << key << " : " << size << " bytes\n";
    }
  }
  (void)PrfCloseProfile(ini);  // read only: closing frees the handle
  return kOk;
}

// A null outFile means standard output. On failure it returns false with the reason in why.
bool WriteText(const std::string& text, const char* outFile, std::string* why) {
  if (!outFile) {
    std::cout << text;
    // Flushed before the test, so that an error in the buffered output shows up in the stream's
    // state here and not after the result is returned.
    std::cout.flush();
    if (!std::cout) *why = std::string("cannot write the text: ") + std::strerror(errno);
    return bool(std::cout);
  }
  int fd = open(outFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The mode given to open counts just for a new file. fchmod also narrows a file that was there
  // already, and does so before the text, which may hold session passwords, is written.
  bool ok = fd >= 0 && fchmod(fd, 0600) == 0;
  // write may take less than it was given, so the loop goes on from done: of 100 bytes it may take
  // 60 and then the other 40. A result of 0 or -1 ends the loop as a failure.
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // Some write errors are reported first by close, so its result counts too. The descriptor is
  // closed after a failed write as well; the fd test covers a failed open.
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) *why = std::string(outFile) + ": " + std::strerror(errno);
  return ok;
}

// Works in two passes. The first opens the profile just to see that it holds kProfileApp, so that
// some other profile file is refused instead of being shown as an empty configuration. The second
// reads the records by file name, after the first handle is closed.
int Dump(const char* file, const char* outFile) {
  std::string why;
  HINI ini = OpenExisting(file, &why);
  if (!ini) return Failed(why);
  std::vector<std::string> apps = NameList(ini, nullptr);
  (void)PrfCloseProfile(ini);  // read only: closing frees the handle
  if (std::find(apps.begin(), apps.end(), kProfileApp) == apps.end())
    return Failed(std::string(file) + ": holds no application \"" + kProfileApp + "\" (orba-profile list shows what it holds)");

  ConfigStore store;
  std::string problem;
  // An incomplete profile is not an error here: the message goes to standard error, the text is
  // still written, and the exit status stays 0 if that succeeds.
  if (!ReadConfig(file, store, false, &problem))
    std::cerr << "orba-profile: " << file << ": " << problem << "; it and what follows it are shown as zero\n";
  std::string text = FormatProfileText(store);
  if (!WriteText(text, outFile, &why)) return Failed(why);
  int passwords = CountPasswords(store);
  // The note is left out with -o, where WriteText sets the mode, and on a terminal, where nothing
  // is stored by a pipe or redirection. It goes to standard error so that it does not end up in
  // the dump.
  if (!outFile && passwords > 0 && !isatty(STDOUT_FILENO))
    std::cerr << "orba-profile: note: the text holds " << passwords
              << " session password(s) in the clear; keep it private (-o FILE writes it with mode 0600)\n";
  return kOk;
}

// Reads the whole text, parses it into a store, then writes the profile. Since WriteConfig comes
// last, a bad line anywhere in the text leaves the existing profile as it was.
int Load(const char* textFile, const char* file) {
  std::string text;
  // The name for messages; "-" would tell the user little.
  std::string textName = std::strcmp(textFile, "-") == 0 ? "stdin" : textFile;
  if (std::strcmp(textFile, "-") == 0) {
    // The empty braces make the end-of-stream iterator, so this reads standard input to its end.
    text.assign(std::istreambuf_iterator<char>(std::cin), {});
  } else {
    FILE* in = std::fopen(textFile, "rb");
    if (!in) return Failed(textName + ": " + std::strerror(errno));
    char chunk[65536];
    // Appending by length keeps zero bytes in the text. fread returns 0 both at the end and on an
    // error, so the loop alone cannot tell which it was.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
    // Has to be asked before fclose, after which the stream may not be used.
    bool bad = std::ferror(in);
    std::fclose(in);
    if (bad) return Failed(textName + ": cannot be read");
  }
  ConfigStore store;
  ProfileTextError error;
  if (!ParseProfileText(text, &store, &error)) {
    std::cerr << "orba-profile: " << textName << ":" << error.line << ": " << error.field << ": " << error.message
              << "\n";
    return kBadInput;
  }
  std::string problem;
  if (!WriteConfig(file, store, &problem)) return Failed(problem);
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (orba::AnswerHelpOrVersion(argc, argv, "orba-profile", kHelp)) return kOk;
  // Drops the program name, so args[k] is argv[k + 1]. The calls below pass argv because the
  // functions take C strings: in "dump PROFILE -o FILE", "-o" is args[2] and FILE is argv[4].
  std::vector<std::string> args(argv + 1, argv + argc);
  // Guards args[0] on the next line.
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kHelp;
    return kOk;
  }
  if (command == "new" && args.size() == 1) {
    ConfigStore empty;
    // Clears the store before it is formatted, so the text shows an empty profile.
    empty.Clear();
    std::cout << FormatProfileText(empty);
    return kOk;
  }
  if (command == "dump" && args.size() == 2) return Dump(argv[2], nullptr);
  // The order is fixed: "dump -o FILE PROFILE" does not match and ends in Usage().
  if (command == "dump" && args.size() == 4 && args[2] == "-o") return Dump(argv[2], argv[4]);
  if (command == "load" && args.size() == 3) return Load(argv[2], argv[3]);
  if (command == "list" && args.size() == 2) return List(argv[2]);
  // Reached by an unknown command and also by a known one with the wrong number of arguments,
  // because each test above checks both.
  return Usage();
}
