// The five pages of the fixed records (My system, others, Paths, Mail,
// Launch) as plain data: what each page shows, how it is filled from its
// record, how it is read back, and the list commands of the first two.
// Qt-free; the page windows (settings_pages.cpp) show and read these values.
//
// All functions run on the main thread while the notebook is open.  Commands
// return false when they refuse; the caller beeps and nothing has changed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"

namespace orba::settings {

// Text limits of the entry fields (the record's width less the terminator,
// unless the field is read with a shorter limit).
inline constexpr int kNameLimit = 39;      // sysop, system, city, phone
inline constexpr int kFlagsLimit = 29;
inline constexpr int kBaudLimit = 5;       // an unsigned 16-bit number
inline constexpr int kAddressLimit = 99;   // typed addresses
inline constexpr int kNodeNrLimit = 19;    // the address of a password line
inline constexpr int kPasswordLimit = 8;
inline constexpr int kPathLimit = 59;
inline constexpr int kLaunchLimit = 99;
// Address columns of a password line; the password starts after them.
inline constexpr int kPasswordColumns = 20;

struct MySystemPage {
  std::string sysop, systemName, city, phone, baud, flags;
  std::string mainAddress;
  std::vector<std::string> akas;  // sorted, "%d:%d/%d.%d"
};
MySystemPage MySystemToPage(const MySystem& record);
void PageToMySystem(const MySystemPage& page, MySystem* record);
// The address that fills in what a typed AKA or node number leaves out: the
// main address as its field shows it now (read over the stored one).
FidoAddress DefaultAddress(const MySystemPage& page, const MySystem& record);
bool AddAka(MySystemPage* page, std::string_view typed, FidoAddress defaults);
bool DeleteAka(MySystemPage* page, std::string_view typed, FidoAddress defaults);

// A session-password line: the address padded to 20 columns, then the
// password.  The list keeps the lines in ascending order.
struct OthersPage {
  std::vector<std::string> lines;
};
std::string PasswordLine(std::string_view address, std::string_view password);
// The address part (before the first blank) and the password (the first
// word after it) of a line.
struct PasswordLineParts {
  std::string address;
  std::string password;
};
PasswordLineParts SplitPasswordLine(std::string_view line);
// A line as the list shows it: the password replaced by asterisks.
std::string MaskedPasswordLine(std::string_view line);
OthersPage OthersToPage(const Others& record);
void PageToOthers(const OthersPage& page, Others* record);
bool AddPassword(OthersPage* page, std::string_view nodeNr, std::string_view password, FidoAddress defaults);
bool DeletePassword(OthersPage* page, std::string_view nodeNr, FidoAddress defaults);
bool ChangePassword(OthersPage* page, std::string_view nodeNr, std::string_view password, FidoAddress defaults);

struct PathsPage {
  std::string nodelistPath, inboundPath, netmailPath, tempPath, logFile, routeFile;
};
PathsPage PathsToPage(const Paths& record);
// Whether a typed directory still fits its field once the separator is
// appended (the directory fields refuse text that would not).
bool DirectoryTextFits(std::string_view text);
// Reads the page back: directories get their separator, the log file its
// default name.  `exists` answers whether a path can be found; the texts of
// the warnings to show, in order, are returned.  Values are kept whatever
// the warnings say.
using PathProbe = std::function<bool(const std::string& path)>;
std::vector<std::string> PageToPaths(const PathsPage& page, Paths* record, const PathProbe& exists);
// The probe of the real file system.
bool PathExists(const std::string& path);

enum class Pickup { kAll, kPrimary, kNone };  // "PUA", "PUP", "NPU"
struct MailPage {
  bool bossRouting = false, dialPoints = false, initialHold = false, cmOnly = false, savePresParams = false;
  Pickup pickup = Pickup::kNone;
};
MailPage MailToPage(const Mail& record);
void PageToMail(const MailPage& page, Mail* record);

struct LaunchPage {
  std::string program, arguments;
  uint8_t when = 0;  // 0 never, 1 always, 2 data received
};
LaunchPage LaunchToPage(const Launch& record);
void PageToLaunch(const LaunchPage& page, Launch* record);

}  // namespace orba::settings
