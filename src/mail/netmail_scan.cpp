/*
 * Walks the netmail folder once and packs the messages that may leave this system. ScanNetmail
 * loads the route file and the folder listing, then opens, locks and reads one message file at a
 * time and passes its bytes to ScanMessage. That asks RouteMessage for a fate and a next hop, and
 * calls PackMessage when the fate is kSend. The route text is read before the loop and serves the
 * whole run, and the queued flags and the counts are carried from message to message.
 */
#include "mail/netmail_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "config/folder_path.h"
#include "fido/address.h"
#include "file_io.h"
#include "mail/netmail_folder.h"
#include "mail/route_file.h"
#include "platform/fixed_text.h"
#include "platform/log.h"

namespace {

// The address list of the first line of a keyword.
std::string_view FirstList(std::string_view route, std::string_view keyword, std::string* line) {
  // Starting at 0 means the first line with the keyword decides. Without such a line `line` ends
  // up empty, and so does the list, which then matches no address. The result points into `line`,
  // so the caller must keep that string while using it.
  size_t position = 0;
  FindRouteLine(route, &position, keyword, line);
  return TokenAt(*line, 2);
}

// ROUTE-FILES / ROUTE-TO: the target of the first line whose list matches
// `destination`; `destination` itself when none does.
FidoAddress Route(std::string_view route, std::string_view keyword, const FidoAddress& destination) {
  size_t position = 0;
  std::string line;
  while (FindRouteLine(route, &position, keyword, &line)) {
    // Token 2 is the target and the list starts at token 3: "ROUTE-TO 2:5/10 2:5/11 2:5/12" sends
    // mail for 2:5/11 to 2:5/10.
    if (AddressInList(TokenAt(line, 3), destination)) {
      return ParseAddress(std::string(FirstToken(TokenAt(line, 2))).c_str(), gConfig.mySystem.mainAddress);
    }
  }
  return destination;
}

// The route file's text, up to its first zero byte.
bool ReadRouteFile(std::string* text) {
  int fd = open(gConfig.paths.routeFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  // A directory can be opened for reading too. It gets an errno of its own here, since the caller
  // reports errno.
  if (ok && !S_ISREG(info.st_mode)) {
    errno = EINVAL;
    ok = false;
  }
  ok = ok && orba::mail::ReadWhole(fd, text);
  // close may change errno, so the cause is kept across it.
  int rc = errno;
  close(fd);
  errno = rc;
  // Without a zero byte find gives npos, the largest size_t, and min keeps the full size.
  if (ok) text->resize(std::min(text->size(), text->find('\0')));
  return ok;
}

// "user.ORBA.INFO": the attribute value as the OS/2 extended attribute holds
// it (type EAT_BINARY, length 8, then the scan time in seconds since 1970
// and four reserved zero bytes), all little-endian.  A file system without
// user attributes simply does not keep it.
void StampScanTime(int fd, time_t now) {
  uint8_t value[12] = {0xFE, 0xFF, 8, 0};
  uint32_t seconds = static_cast<uint32_t>(now);
  // Low byte first: 0x12345678 is stored as 78 56 34 12 in bytes 4 to 7. Bytes 8 to 11 stay zero
  // from the initializer.
  for (int i = 0; i < 4; ++i) value[4 + i] = static_cast<uint8_t>(seconds >> (8 * i));
  fsetxattr(fd, kScanAttributeName, value, sizeof value, 0);
}

// A message counted in `messages` falls under exactly one of the other counts, except the one
// whose file cannot be opened, locked or read: the scan stops there.
struct ScanCounts {
  int messages = 0, packed = 0, waiting = 0, sentBefore = 0, forUs = 0, left = 0;
};

// Decides and packs one opened message file.
void ScanMessage(uint16_t number, std::string_view route, std::string_view bytes, const MailHooks& hooks,
                 std::vector<bool>* queued, ScanCounts* counts) {
  StoredMessage message;
  if (!ParseStoredMessage(bytes, &message)) {
    WriteLog("Msg %u left unsent: too short for a stored message (%zu bytes)", number, bytes.size());
    ++counts->left;
    return;
  }
  MessageRouting r = RouteMessage(route, message);
  std::string to = FormatAddressWithPoint(r.destination), hop = FormatAddressWithPoint(r.nextHop);
  // Cases that return have done their own counting; those that break fall through to the `left`
  // count at the end.
  switch (r.fate) {
    case MessageFate::kAlreadySent:
      ++counts->sentBefore;
      return;
    case MessageFate::kForUs:
      ++counts->forUs;
      return;
    case MessageFate::kHeld:
      WriteLog("Msg %u to %s left unsent: held for pickup", number, to.c_str());
      break;
    case MessageFate::kNotAccepted:
      WriteLog("Msg %u from %s left unsent: the origin is not in ACCEPT-FROM", number,
               FormatAddressWithPoint(r.origin).c_str());
      break;
    case MessageFate::kRoutedToUs:
      WriteLog("Msg %u to %s left unsent: it is routed to this system", number, to.c_str());
      break;
    case MessageFate::kNotInSendTo:
      WriteLog("Msg %u to %s left unsent: %s is not in SEND-TO", number, to.c_str(), hop.c_str());
      break;
    case MessageFate::kSend:
      if ((*queued)[number]) {
        WriteLog("Msg %u to %s waits in a packet already", number, to.c_str());
        ++counts->waiting;
        return;
      }
      if (PackMessage(number, message, r.nextHop, hooks)) {
        (*queued)[number] = true;
        ++counts->packed;
        return;
      }
      // PackMessage returned 0 and has logged the reason itself.
      break;
  }
  ++counts->left;
}

}  // namespace

// Compares with the main address, then with the akas up to the first one whose net is 0, which
// ends the list.
int IsOwnAddress(const FidoAddress& address) {
  const MySystem& me = gConfig.mySystem;
  if (CompareAddress(address, me.mainAddress) == 0) return 1;
  for (const FidoAddress& aka : me.akas) {
    if (aka.net == 0) break;
    if (CompareAddress(address, aka) == 0) return 1;
  }
  return 0;
}

// The order of the tests matters: sent, held and own mail is settled before the route file is
// consulted, so mail for this system needs no ACCEPT-FROM entry. Both addresses and a next hop are
// filled in before the first return, because ScanMessage formats them whatever the fate.
MessageRouting RouteMessage(std::string_view route, const StoredMessage& message) {
  MessageRouting r{};
  uint16_t attribute = message.header.attribute;
  MessageAddresses(message, gConfig.mySystem.mainAddress.zone, &r.destination, &r.origin);
  r.nextHop = r.destination;
  if (attribute & MSG_SENT) return r.fate = MessageFate::kAlreadySent, r;
  if (attribute & MSG_HOLD_FOR_PICKUP) return r.fate = MessageFate::kHeld, r;
  if (IsOwnAddress(r.destination)) return r.fate = MessageFate::kForUs, r;

  std::string line;
  // Mail written here passes without a list. With no ACCEPT-FROM line the list is empty and mail
  // from other systems is refused.
  if (!IsOwnAddress(r.origin) && !AddressInList(FirstList(route, "ACCEPT-FROM", &line), r.origin))
    return r.fate = MessageFate::kNotAccepted, r;
  const bool dialPoints = gConfig.mail.dialPoints != 0;
  if (!dialPoints) r.nextHop.point = 0;  // mail for a point goes to its boss
  // An attached file follows ROUTE-FILES even when the message is also crash mail. File requests
  // and crash mail without an attachment skip ROUTE-TO and keep their destination as the next hop.
  if (attribute & MSG_FILE_ATTACHED) {
    r.nextHop = Route(route, "ROUTE-FILES", r.nextHop);
  } else if (!(attribute & (MSG_FILE_REQUEST | MSG_CRASH))) {
    r.nextHop = Route(route, "ROUTE-TO", r.nextHop);
  }
  if (!dialPoints) r.nextHop.point = 0;  // a routing target may name a point
  if (IsOwnAddress(r.nextHop)) return r.fate = MessageFate::kRoutedToUs, r;
  // SEND-TO is checked against the next hop, not the destination: mail for 2:5/11 routed through
  // 2:5/10 needs 2:5/10 on the list.
  if (!AddressInList(FirstList(route, "SEND-TO", &line), r.nextHop)) return r.fate = MessageFate::kNotInSendTo, r;
  r.fate = MessageFate::kSend;
  return r;
}

// Returns 0 when the route file, the folder or a message file cannot be read, and 1 otherwise,
// even if messages were left unsent.
int ScanNetmail(const MailHooks& hooks) {
  std::string route;
  if (!ReadRouteFile(&route)) {
    ErrorBox(errno, "Cannot open routefile");
    return 0;
  }
  std::string folder = FolderPath(orba::FieldText(gConfig.paths.netmailPath));
  std::vector<std::string> names;
  if (!ListStoredMessages(folder, &names)) {
    ErrorBox(errno, "Cannot open netmail %s", folder.c_str());
    return 0;
  }
  // One flag for each value a uint16_t can take, so a message number is a valid index without a
  // check.
  std::vector<bool> queued(0x10000), seen(0x10000);
  for (uint16_t number : hooks.queuedMessages()) queued[number] = true;
  time_t now = time(nullptr);
  ScanCounts counts;
  int result = 1;
  std::string bytes;
  for (const std::string& name : names) {
    std::string path = folder + name;
    uint16_t number = MessageNumberFromName(name);
    ++counts.messages;
    // Only the folder's own plain files: a symbolic link could hand another
    // file's contents to a remote system.
    struct stat info;
    // Number 0 is refused first because it also marks the end of a packet's message list.
    if (number == 0 || seen[number] || lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      WriteLog("%s left unsent: %s", path.c_str(),
               number == 0    ? "its name is no message number"
               : seen[number] ? "another file has the same number"
                              : "not a plain file");
      ++counts.left;
      continue;
    }
    // Set after the checks, so a link or folder does not use up the number for a plain file that
    // follows.
    seen[number] = true;
    // O_NOFOLLOW covers the time since lstat: a link put in place meanwhile makes open fail.
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !orba::mail::LockWhole(fd) || !orba::mail::ReadWhole(fd, &bytes)) {
      int rc = errno;
      if (fd >= 0) close(fd);
      ErrorBox(rc, "Cannot open netmail %s", path.c_str());
      result = 0;
      // The remaining files wait for another scan; what was packed so far stays packed and the
      // totals are still logged.
      break;
    }
    StampScanTime(fd, now);
    ScanMessage(number, route, bytes, hooks, &queued, &counts);
    close(fd);
  }
  WriteLog("Netmail: %d messages, %d packed, %d waiting in packets, %d sent before, %d for this system, %d left unsent",
           counts.messages, counts.packed, counts.waiting, counts.sentBefore, counts.forUs, counts.left);
  return result;
}
