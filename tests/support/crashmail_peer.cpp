/*
 * Drives the crashmail program inside a folder tree of its own. The constructor makes the folders,
 * Configure writes the prefs file that names them, and Toss runs the program with that file, so
 * Configure has to come first. Toss blocks until the program ends; Netmail and Log then read what
 * it left behind.
 */
#include "support/crashmail_peer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "mail/netmail_folder.h"
#include "support/child_process.h"
#include "support/files.h"

namespace orba::test {

namespace fs = std::filesystem;

CrashMailPeer::CrashMailPeer(const std::string& dir) : dir_(dir + "/crashmail") {
  for (const char* sub : {"", "/in", "/out", "/tmp", "/netmail", "/bad"}) fs::create_directories(dir_ + sub);
}

bool CrashMailPeer::Available() { return access(kCrashMail, X_OK) == 0; }

void CrashMailPeer::Configure(const std::string& aka, const std::string& node, const std::string& password) {
  std::ofstream prefs(dir_ + "/prefs");
  prefs << "SYSOP \"Test Hub\"\nLOGFILE \"" << dir_ << "/log\"\nLOGLEVEL 6\nSTATSFILE \"" << dir_ << "/stats\"\n"
        << "DEFAULTZONE 2\nINBOUND \"" << dir_ << "/in\"\nOUTBOUND \"" << dir_ << "/out\"\n"
        << "TEMPDIR \"" << dir_ << "/tmp\"\nCREATEPKTDIR \"" << dir_ << "/tmp\"\nPACKETDIR \"" << dir_ << "/out\"\n"
        << "NOROUTE\nAKA " << aka << "\nNODE " << node << " \"\" \"" << password << "\" PACKNETMAIL\n"
        << "NETMAIL \"NETMAIL\" " << aka << " MSG \"" << dir_ << "/netmail\"\n"
        << "AREA \"BAD\" " << aka << " MSG \"" << dir_ << "/bad\"\n";
}

int CrashMailPeer::Toss(const std::string& folder) const {
  return RunProgram({kCrashMail, "SETTINGS", dir_ + "/prefs", "TOSSDIR", folder});
}

std::vector<std::string> CrashMailPeer::Netmail() const {
  std::vector<std::string> names;
  // The names come without their folder, which is put in front below. A listing that fails gives
  // an empty list, just like a folder without messages.
  if (!ListStoredMessages(dir_ + "/netmail/", &names)) return {};
  for (std::string& name : names) name = dir_ + "/netmail/" + name;
  return names;
}

std::string CrashMailPeer::Log() const { return ReadFile(dir_ + "/log"); }

}  // namespace orba::test
