/*
 * Converts the fixed-size configuration records into the texts and lists of the settings pages and
 * back, and edits the address and password lists in between. Reading takes each field up to its
 * width; writing cuts each text to its limit first. Adding, deleting and changing lines touches
 * only the page, and the record changes when the matching PageTo function runs. In the record
 * arrays an address with net 0 marks the end, so the writers clear an array before they fill it.
 */
#include "settings/fixed_pages.h"

#include <sys/stat.h>

#include <cstring>

#include "fido/address.h"
#include "platform/fixed_text.h"
#include "settings/page_text.h"

namespace orba::settings {
namespace {

constexpr char kSeparator = '/';
constexpr const char* kDefaultLogName = "ORBA.LOG";

// The address part of a line, as Add and Change compare it with a typed
// address.  A line is found by its whole address, so 2:2426/5.0 does not
// find the line of 2:2426/5.01.
int FindLineOf(const OthersPage& page, std::string_view address) {
  for (size_t i = 0; i < page.lines.size(); ++i)
    if (SplitPasswordLine(page.lines[i]).address == address) return static_cast<int>(i);
  return -1;
}

// The address of a password line must leave a blank before the password, or
// the line could not be split again.
bool FitsPasswordColumns(const std::string& address) { return address.size() < kPasswordColumns; }

}  // namespace

// ---- My system -------------------------------------------------------------

MySystemPage MySystemToPage(const MySystem& r) {
  MySystemPage p;
  p.sysop = FieldText(r.sysop);
  p.systemName = FieldText(r.systemName);
  p.city = FieldText(r.city);
  p.phone = FieldText(r.phone);
  p.flags = FieldText(r.flags);
  p.baud = UnsignedText(r.baud);
  p.mainAddress = AddressText(r.mainAddress);
  // Stops at the first free slot, so an address behind a gap would not be seen. The page sorts the
  // addresses, and saving may therefore store them in a different order.
  for (int i = 0; i < kMaxAkas && r.akas[i].net != 0; ++i) InsertAscending(&p.akas, AddressText(r.akas[i]));
  return p;
}

void PageToMySystem(const MySystemPage& p, MySystem* r) {
  CopyText(r->sysop, Cut(p.sysop, kNameLimit));
  CopyText(r->systemName, Cut(p.systemName, kNameLimit));
  CopyText(r->city, Cut(p.city, kNameLimit));
  CopyText(r->phone, Cut(p.phone, kNameLimit));
  CopyText(r->flags, Cut(p.flags, kFlagsLimit));
  r->baud = ReadUnsigned(p.baud);
  ScanAddress(p.mainAddress, &r->mainAddress);
  // Clears the slots behind the last address, where old ones would otherwise show up again when
  // the record is next read.
  std::memset(r->akas, 0, sizeof r->akas);
  for (size_t i = 0; i < p.akas.size() && i < kMaxAkas; ++i) ScanAddress(p.akas[i], &r->akas[i]);
}

FidoAddress DefaultAddress(const MySystemPage& page, const MySystem& record) {
  FidoAddress main = record.mainAddress;
  // Starts from the saved address and scans the page's text over it, so a main address typed but
  // not yet saved already counts.
  ScanAddress(page.mainAddress, &main);
  return main;
}

bool AddAka(MySystemPage* page, std::string_view typed, FidoAddress defaults) {
  // The typed text is brought to its full form before the comparison, so two spellings of one
  // address count as duplicates. Text that is no address, a full list and a duplicate all return
  // false and leave the page unchanged.
  std::optional<std::string> aka = NormalizeAddress(Cut(typed, kAddressLimit), defaults);
  if (!aka || page->akas.size() >= kMaxAkas || FindAnyCase(page->akas, *aka) >= 0) return false;
  InsertAscending(&page->akas, *aka);
  return true;
}

bool DeleteAka(MySystemPage* page, std::string_view typed, FidoAddress defaults) {
  std::optional<std::string> aka = NormalizeAddress(Cut(typed, kAddressLimit), defaults);
  // An unreadable address and one that is not in the list both end as -1.
  int at = aka ? FindAnyCase(page->akas, *aka) : -1;
  if (at < 0) return false;
  page->akas.erase(page->akas.begin() + at);
  return true;
}

// ---- others ------------------------------------------------------------------

std::string PasswordLine(std::string_view address, std::string_view password) {
  std::string line(address);
  // Pads the address to kPasswordColumns but always adds at least one blank. An address one
  // character shorter than that width gets one blank, and so does a longer one, so
  // SplitPasswordLine can find the boundary.
  line.resize(std::max<size_t>(line.size() + 1, kPasswordColumns), ' ');
  line += password;
  return line;
}

PasswordLineParts SplitPasswordLine(std::string_view line) {
  PasswordLineParts parts;
  // Takes the first two words and ignores the rest: "2:2426/5   AB CD" gives the address
  // "2:2426/5" and the password "AB". A line without a blank is all address, with an empty
  // password.
  size_t blank = line.find(' ');
  parts.address = std::string(line.substr(0, blank));
  if (blank == std::string_view::npos) return parts;
  size_t begin = line.find_first_not_of(' ', blank);
  if (begin == std::string_view::npos) return parts;
  size_t end = line.find(' ', begin);
  parts.password = std::string(line.substr(begin, end == std::string_view::npos ? end : end - begin));
  return parts;
}

// For display only: the real password is gone from the result, so a masked line must not be put
// back into the page.
std::string MaskedPasswordLine(std::string_view line) {
  PasswordLineParts parts = SplitPasswordLine(line);
  // A fixed number of asterisks, so the list does not tell the length.
  return PasswordLine(parts.address, parts.password.empty() ? "" : "********");
}

OthersPage OthersToPage(const Others& r) {
  OthersPage p;
  for (int i = 0; i < kMaxPasswords && r.passwords[i].address.net != 0; ++i)
    InsertAscending(&p.lines, PasswordLine(AddressText(r.passwords[i].address), FieldText(r.passwords[i].password)));
  return p;
}

void PageToOthers(const OthersPage& p, Others* r) {
  // Clears the whole record, so deleted passwords do not stay behind and the slot after the last
  // line has net 0.
  std::memset(r, 0, sizeof *r);
  for (size_t i = 0; i < p.lines.size() && i < kMaxPasswords; ++i) {
    PasswordLineParts parts = SplitPasswordLine(p.lines[i]);
    ScanAddress(parts.address, &r->passwords[i].address);
    CopyText(r->passwords[i].password, Cut(parts.password, kPasswordLimit));
  }
}

bool AddPassword(OthersPage* page, std::string_view nodeNr, std::string_view password, FidoAddress defaults) {
  std::optional<std::string> address = NormalizeAddress(Cut(nodeNr, kNodeNrLimit), defaults);
  // The address must be tested first, since the later conditions read it. The width test keeps the
  // passwords of all added lines in one column.
  if (!address || page->lines.size() >= kMaxPasswords || !FitsPasswordColumns(*address) ||
      FindLineOf(*page, *address) >= 0)
    return false;
  InsertAscending(&page->lines, PasswordLine(*address, Cut(password, kPasswordLimit)));
  return true;
}

bool DeletePassword(OthersPage* page, std::string_view nodeNr, FidoAddress defaults) {
  std::optional<std::string> address = NormalizeAddress(Cut(nodeNr, kAddressLimit), defaults);
  // Compares whole normalized addresses, so a short form finds its line if the defaults complete
  // it to the same address.
  int at = address ? FindLineOf(*page, *address) : -1;
  if (at < 0) return false;
  page->lines.erase(page->lines.begin() + at);
  return true;
}

bool ChangePassword(OthersPage* page, std::string_view nodeNr, std::string_view password, FidoAddress defaults) {
  std::optional<std::string> address = NormalizeAddress(Cut(nodeNr, kAddressLimit), defaults);
  int at = address ? FindLineOf(*page, *address) : -1;
  if (at < 0) return false;
  // The line is replaced by removing it and inserting a new one in order. The count stays the
  // same, so the limit on passwords needs no check here; an unknown address has already returned
  // false.
  page->lines.erase(page->lines.begin() + at);
  InsertAscending(&page->lines, PasswordLine(*address, Cut(password, kPasswordLimit)));
  return true;
}

// ---- Paths -------------------------------------------------------------------

PathsPage PathsToPage(const Paths& r) {
  return {std::string(FieldText(r.nodelistPath)), std::string(FieldText(r.inboundPath)),
          std::string(FieldText(r.netmailPath)),  std::string(FieldText(r.tempPath)),
          std::string(FieldText(r.logFile)),      std::string(FieldText(r.routeFile))};
}

bool DirectoryTextFits(std::string_view text) {
  // A text of exactly kPathLimit characters fits only if it ends in the separator, because
  // PageToPaths would have to add one to any other.
  return text.size() < kPathLimit || (text.size() == kPathLimit && text.back() == kSeparator);
}

bool PathExists(const std::string& path) {
  struct stat st;
  // Any kind of file counts. A path that cannot be examined, for instance for lack of access
  // rights, counts as missing.
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> PageToPaths(const PathsPage& p, Paths* r, const PathProbe& exists) {
  // Warnings do not stop the saving: a path that does not exist is stored all the same, and the
  // messages come back in the order of the checks.
  std::vector<std::string> warnings;
  // A directory is kept with its separator; it is checked by looking for
  // "." inside it, which only a directory has.
  auto directory = [&](const std::string& typed, char (&field)[60], const char* warning) {
    std::string dir = Cut(typed, kPathLimit);
    if (dir.empty() || dir.back() != kSeparator) {
      if (dir.size() == kPathLimit) dir.pop_back();  // only for text that bypassed the field's check
      dir += kSeparator;
    }
    CopyText(field, dir);
    if (!exists(dir + ".")) warnings.push_back(warning);
  };
  directory(p.nodelistPath, r->nodelistPath, "Nodelist path doesn't exist!");
  directory(p.inboundPath, r->inboundPath, "Inbound path doesn't exist!");
  directory(p.netmailPath, r->netmailPath, "Netmail path doesn't exist!");
  directory(p.tempPath, r->tempPath, "Temp path doesn't exist!");

  // A log file given as a directory only gets the default name in it.
  std::string log = Cut(p.logFile, kPathLimit);
  // With "logs" an existing directory, both "logs" and "logs/" become "logs/ORBA.LOG", and an
  // empty text becomes "ORBA.LOG". Any other text is taken as the file name itself.
  std::string named = log;
  if (log.empty() || log.back() == kSeparator)
    named += kDefaultLogName;
  else if (exists(log + kSeparator + "."))
    named += std::string(1, kSeparator) + kDefaultLogName;
  // If the default name no longer fits, the text is stored as typed, without the name, and a
  // warning is given.
  if (named.size() <= kPathLimit)
    log = named;
  else
    warnings.push_back("Logfile name is too long!");
  CopyText(r->logFile, log);

  std::string route = Cut(p.routeFile, kPathLimit);
  CopyText(r->routeFile, route);
  if (route.empty() || !exists(route)) warnings.push_back("Routefile doesn't exist!");
  return warnings;
}

// ---- Mail and Launch -----------------------------------------------------------

MailPage MailToPage(const Mail& r) {
  MailPage p;
  p.bossRouting = r.bossRouting != 0;
  p.dialPoints = r.dialPoints != 0;
  p.initialHold = r.initialHold != 0;
  p.cmOnly = r.cmOnly != 0;
  p.savePresParams = r.savePresParams != 0;
  std::string_view pickup = FieldText(r.pickup);
  // Any code other than "PUA" and "PUP" reads as kNone, and PageToMail then writes it back as
  // "NPU".
  p.pickup = pickup == "PUA" ? Pickup::kAll : pickup == "PUP" ? Pickup::kPrimary : Pickup::kNone;
  return p;
}

void PageToMail(const MailPage& p, Mail* r) {
  r->bossRouting = p.bossRouting;
  r->dialPoints = p.dialPoints;
  r->initialHold = p.initialHold;
  r->cmOnly = p.cmOnly;
  r->savePresParams = p.savePresParams;
  CopyText(r->pickup, p.pickup == Pickup::kAll ? "PUA" : p.pickup == Pickup::kPrimary ? "PUP" : "NPU");
}

LaunchPage LaunchToPage(const Launch& r) {
  // A launchWhen above 2 is shown as 2, so a stored 7 becomes 2 on the page and in the record once
  // it is saved.
  return {std::string(FieldText(r.program)), std::string(FieldText(r.arguments)),
          static_cast<uint8_t>(r.launchWhen <= 2 ? r.launchWhen : 2)};
}

void PageToLaunch(const LaunchPage& p, Launch* r) {
  CopyText(r->program, Cut(p.program, kLaunchLimit));
  CopyText(r->arguments, Cut(p.arguments, kLaunchLimit));
  r->launchWhen = p.when;
}

}  // namespace orba::settings
