/*
 * Puts one stored message on its way to the next hop. PackMessage obtains the session entry for
 * that system, checks that the entry has room for what the message brings, and writes the message
 * into the entry's open packet or into a new one. The request file, the packet's place on the
 * list, the message number and the attached files follow in that order. A PacketWrite remembers
 * how to undo the packet write, and TakeBack uses it when the request file or the listing of the
 * packet fails.
 */
#include "mail/packet_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "config/config_store.h"
#include "config/folder_path.h"
#include "fido/address.h"
#include "file_io.h"
#include "mail/add_file.h"
#include "mail/packet_format.h"
#include "mail/request_file.h"
#include "platform/fixed_text.h"
#include "platform/log.h"

namespace {

using orba::mail::WriteAt;

// One reading supplies both the packet's name and the time in its header, so the two agree.
struct Clock {
  std::tm local;
  int hundredths;
};

Clock ReadClock() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  Clock c;
  localtime_r(&now.tv_sec, &c.local);
  // Gives 0 to 99: 987654321 nanoseconds become 98.
  c.hundredths = static_cast<int>(now.tv_nsec / 10000000);
  return c;
}

// The list has no stored length: the first empty path ends it, and a full list has no end mark,
// hence the bound.
int FileCount(const SessionEntry& entry) {
  int n = 0;
  while (n < kMaxFiles && entry.files[n].path[0] != '\0') ++n;
  return n;
}

// Paths are compared byte for byte, so two spellings of one file count as different.
int ListedAt(const SessionEntry& entry, const std::string& path) {
  for (int i = 0; i < FileCount(entry); ++i)
    if (path == entry.files[i].path) return i;
  return -1;
}

// stat follows symbolic links, so a link to a regular file passes.
bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A zero ends the list of numbers, unless the list is full.
int MessageCount(const FileEntry& file) {
  int n = 0;
  while (n < kMaxFileMessages && file.messages[n] != 0) ++n;
  return n;
}

// The entry's open packet: a packet it built itself that has room for
// another message number.  -1 when there is none.
int OpenPacket(const SessionEntry& entry) {
  for (int i = 0; i < FileCount(entry); ++i) {
    const FileEntry& f = entry.files[i];
    if (std::strstr(f.path, ".PKT") != nullptr && (f.flags & FILE_REMOVE_WHEN_DISCARDED) &&
        MessageCount(f) < kMaxFileMessages)
      return i;
  }
  return -1;
}

// The message written into a packet, until it is kept or taken back.
struct PacketWrite {
  // A packet created for this message is undone by deleting it; an appended one is cut back, since
  // it holds earlier messages.
  std::string path;
  bool created = false;
  // Includes the closing zero word, which is why the undo works from oldSize - 2.
  off_t oldSize = 0;  // of an appended packet
};

// Appends `packed` (a packed message and the packet's end) to the packet at
// `path`, overwriting its closing zero word.
bool AppendToPacket(const std::string& path, std::string_view packed, PacketWrite* write) {
  int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW);
  if (fd < 0) {
    ErrorBox(errno, "Cannot open file %s", path.c_str());
    return false;
  }
  struct stat info;
  // Anything shorter than a header and an end cannot be a packet, and writing at size - 2 would
  // hit its header.
  bool ok = fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(kPacketHeaderSize + kPacketEnd.size());
  // A file that is too short sets no errno, so EIO stands in for the report.
  int rc = ok ? 0 : EIO;
  // In a packet of 300 bytes the message starts at offset 298, over the old end; `packed` brings a
  // new end with it.
  if (ok && !WriteAt(fd, packed, info.st_size - 2)) {
    rc = errno;
    ok = false;
    // Whatever got written goes again, and the packet ends where it did.
    // Best effort: the write has failed already and is reported below.
    if (ftruncate(fd, info.st_size - 2) == 0) (void)WriteAt(fd, kPacketEnd, info.st_size - 2);
  }
  close(fd);
  if (!ok) {
    ErrorBox(rc, "Cannot write file %s", path.c_str());
    return false;
  }
  *write = {path, false, info.st_size};
  return true;
}

// Header, message and packet end go out together. If the write fails the file is deleted, so no
// partial packet stays behind.
bool WriteNewPacket(const FidoAddress& nextHop, const Clock& clock, std::string_view packed, PacketWrite* write) {
  std::string path;
  int fd = CreatePacketFile(FolderPath(orba::FieldText(gConfig.paths.tempPath)), clock.local, clock.hundredths, &path);
  // CreatePacketFile has reported the failure already.
  if (fd < 0) return false;
  PacketAddressing addressing{gConfig.mySystem.mainAddress, nextHop, gConfig.mySystem.baud,
                              SessionPasswordFor(nextHop)};
  PacketHeader header = MakePacketHeader(addressing, clock.local);
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(packed);
  bool ok = WriteAt(fd, bytes, 0);
  int rc = errno;
  close(fd);
  if (!ok) {
    unlink(path.c_str());
    ErrorBox(rc, "Cannot write file %s", path.c_str());
    return false;
  }
  *write = {path, true, 0};
  return true;
}

// Removes the message just written. This relies on nothing having been appended to the packet
// since, as an old packet is cut at the size noted before the write.
void TakeBack(const PacketWrite& write) {
  if (write.created) {
    unlink(write.path.c_str());
    return;
  }
  int fd = open(write.path.c_str(), O_WRONLY | O_NOFOLLOW);
  if (fd < 0) return;
  // Best effort: the failure that calls for this has been reported.
  if (ftruncate(fd, write.oldSize - 2) == 0) (void)WriteAt(fd, kPacketEnd, write.oldSize - 2);
  close(fd);
}

}  // namespace

// Splits at commas, blanks and control characters; empty pieces are dropped, so "a.zip, b.zip"
// gives two names. The cast to unsigned char keeps bytes above 0x7F inside a name, where a signed
// char would compare below a blank.
std::vector<std::string> SubjectNames(std::string_view subject) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < subject.size()) {
    size_t end = at;
    while (end < subject.size() && subject[end] != ',' && static_cast<unsigned char>(subject[end]) > ' ') ++end;
    if (end > at) names.emplace_back(subject.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// The loop runs on after a match, so the last matching entry wins. A net of 0 ends the table, and
// without a match the password is empty.
std::string_view SessionPasswordFor(const FidoAddress& nextHop) {
  std::string_view password;
  for (const PasswordEntry& p : gConfig.others.passwords) {
    if (p.address.net == 0) break;
    if (CompareAddress(nextHop, p.address) == 0) password = orba::FieldText(p.password);
  }
  return password;
}

// On failure `path` still holds the last name tried, for the error text. Running out of tries
// leaves EEXIST as the reported cause.
int CreatePacketFile(std::string_view folder, const std::tm& time, int hundredths, std::string* path) {
  // Starting from hundredths 98 the tries use 98, 99, 00 and so on; from k = 100 the product part
  // goes up by one and the hundredths come round again.
  for (int k = 0; k < kPacketNameTries; ++k) {
    *path = PacketName(folder, time, (hundredths + k) % 100, static_cast<unsigned>(k / 100));
    // O_EXCL makes an existing name fail instead of overwriting another packet. The mode keeps
    // other users out, as the packet header carries the session password.
    int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  ErrorBox(errno, "Cannot create file %s", path->c_str());
  return -1;
}

// Returns 1 once the message is in a listed packet and its number is recorded, and 0 with a log
// line when it stays unsent.
int PackMessage(uint16_t number, const StoredMessage& message, const FidoAddress& nextHop, const MailHooks& hooks) {
  const StoredHeader& h = message.header;
  const FidoAddress& hop = nextHop;
  SessionEntry* entry = hooks.queueNode(nextHop, gConfig.mail.initialHold == 1 ? 'H' : 'W');
  if (entry == nullptr) {
    WriteLog("Msg %u to %d:%d/%d.%d left unsent: no session list", number, hop.zone, hop.net, hop.node, hop.point);
    return 0;
  }
  Clock clock = ReadClock();

  // Everything the message brings must fit on the entry's list, or none of
  // it goes: a message marked sent whose file never went would be lost.
  std::vector<std::string> names = SubjectNames(orba::FieldText(h.subject));
  const bool attach = h.attribute & MSG_FILE_ATTACHED;
  // A request without names is packed as plain mail: AppendRequest returns -1 for empty text,
  // which would hold the message back.
  const bool request = (h.attribute & MSG_FILE_REQUEST) && !names.empty();
  int packetIndex = OpenPacket(*entry);
  // Counts new places on the list: no open packet, two new attached files and a first request file
  // make 1 + 2 + 1 = 4.
  int needed = packetIndex < 0 ? 1 : 0;
  if (attach) {
    std::vector<std::string> counted;
    for (const std::string& name : names) {
      // A name that is listed already, repeated in the subject or no regular file needs no new
      // place.
      if (IsRegularFile(name) && ListedAt(*entry, name) < 0 && std::find(counted.begin(), counted.end(), name) == counted.end()) {
        counted.push_back(name);
        ++needed;
      }
    }
  }
  if (request && EntryRequestFile(*entry).empty()) ++needed;
  // Tested before anything is written, so there is nothing to undo here.
  if (FileCount(*entry) + needed > kMaxFiles) {
    WriteLog("Msg %u to %d:%d/%d.%d left unsent: the entry has no room for %d more files", number, hop.zone, hop.net,
             hop.node, hop.point, needed);
    return 0;
  }

  std::string packed;
  packed.reserve(kStoredHeaderSize + message.text.size() + 4);
  AppendPackedMessage(message, &packed);
  packed.append(kPacketEnd);
  PacketWrite write;
  bool written = packetIndex >= 0 ? AppendToPacket(entry->files[packetIndex].path, packed, &write)
                                  : WriteNewPacket(nextHop, clock, packed, &write);
  if (!written) {
    WriteLog("Msg %u to %d:%d/%d.%d left unsent: the packet cannot be written", number, hop.zone, hop.net, hop.node,
             hop.point);
    return 0;
  }
  // The request comes after the packet because the packet write can be taken back if this step
  // fails.
  if (request) {
    std::string lines;
    for (const std::string& name : names) lines += name + "\r\n";
    if (AppendRequest(entry, lines) < 0) {
      TakeBack(write);
      WriteLog("Msg %u to %d:%d/%d.%d left unsent: the request file cannot be written", number, hop.zone, hop.net,
               hop.node, hop.point);
      return 0;
    }
  }

  int index = AddFileToEntry(entry, write.path.c_str(), PACKET_FILE_FLAGS);
  if (index < 0) {  // the packet vanished meanwhile
    TakeBack(write);
    WriteLog("Msg %u to %d:%d/%d.%d left unsent: the packet cannot be listed", number, hop.zone, hop.net, hop.node,
             hop.point);
    return 0;
  }
  FileEntry& packet = entry->files[index];
  // The slot may hold numbers from an earlier file, and MessageCount would take them for this
  // packet's.
  if (write.created) std::memset(packet.messages, 0, sizeof packet.messages);
  // The index is in range: OpenPacket picks packets with room for a number, and a new one starts
  // empty.
  packet.messages[MessageCount(packet)] = number;
  WriteLog("Msg %d to %d:%d/%d.%d", number, hop.zone, hop.net, hop.node, hop.point);

  if (attach) {
    std::string flagsText;
    FindKludge(message.text, "FLAGS", &flagsText);
    // Both words may occur, which sets both bits; the flags then apply to each name in the
    // subject.
    uint16_t flags = (flagsText.find("TFS") != std::string::npos ? FILE_TRUNCATE_WHEN_DONE : 0) |
                     (flagsText.find("KFS") != std::string::npos ? FILE_DELETE_WHEN_DONE : 0);
    for (const std::string& name : names) {
      WriteLog("\t%s to %d:%d/%d.%d", name.c_str(), hop.zone, hop.net, hop.node, hop.point);
      // The packet is listed by now, so a name that cannot be added is logged and the message
      // still goes.
      if (AddFileToEntry(entry, name.c_str(), flags) < 0) WriteLog("\t%s is no file that can be sent", name.c_str());
    }
  }
  if (request) {
    for (const std::string& name : names)
      WriteLog("\t%s request from %d:%d/%d.%d", name.c_str(), hop.zone, hop.net, hop.node, hop.point);
  }
  // Called last, when the packet, request and attached files are on the entry.
  hooks.entryChanged(entry);
  return 1;
}
