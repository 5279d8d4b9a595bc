// A stored message is outside input.  Whatever its bytes and its name, the
// reader and the kludge search take it apart without reading past it, the
// packed form holds nothing that was behind a zero, and the whole scan
// packs it without touching anything but its packet and request file in
// the temporary folder: the message file itself stays as it was.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/config_store.h"
#include "fido/address.h"
#include "mail/netmail_scan.h"
#include "mail/packet_builder.h"
#include "mail/packet_format.h"
#include "mail/stored_message.h"
#include "platform/fixed_text.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string& Root() {
  static const orba::test::TempDir folder;
  static const bool made = [] {
    fs::create_directories(folder.File("netmail"));
    fs::create_directories(folder.File("temp"));
    folder.MakeFile("ROUTE.CFG", "ACCEPT-FROM *\r\nROUTE-FILES 2:240/1 *\r\nROUTE-TO 2:240/1 1:*\r\nSEND-TO *\r\n");
    return true;
  }();
  (void)made;
  return folder.Path();
}

using orba::test::ReadFile;

// The packed message is the fixed fields and four zero-terminated texts,
// and nothing after them.
void CheckPacked(const std::string& packed) {
  size_t at = 34;
  for (int text = 0; text < 4; ++text) {
    at = packed.find('\0', at);
    if (at == std::string::npos) std::abort();
    ++at;
  }
  if (at != packed.size()) std::abort();
}

// Names a folder may hold, numbered or not.
constexpr const char* kNames[] = {"2.msg", "17.MSG", "abc.msg", "0.msg", "65536.msg", "00002.Msg", ".msg", "3.msg.msg"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string name = kNames[data[0] % std::size(kNames)];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  gConfig.Clear();
  gConfig.mySystem.mainAddress = {2, 240, 5, 0};
  gConfig.mail.dialPoints = data[0] & 0x80 ? 1 : 0;
  orba::CopyText(gConfig.paths.netmailPath, Root() + "/netmail/");
  orba::CopyText(gConfig.paths.tempPath, Root() + "/temp/");
  orba::CopyText(gConfig.paths.routeFile, Root() + "/ROUTE.CFG");

  StoredMessage message;
  if (ParseStoredMessage(bytes, &message)) {
    if (message.text.data() < bytes.data() || message.text.data() + message.text.size() > bytes.data() + bytes.size())
      std::abort();
    std::string value;
    for (const char* kludge : {"INTL", "FMPT", "TOPT", "FLAGS"}) {
      if (FindKludge(message.text, kludge, &value) && value.size() >= kKludgeLineLimit) std::abort();
    }
    FidoAddress to, from;
    MessageAddresses(message, 2, &to, &from);
    std::string packed;
    AppendPackedMessage(message, &packed);
    CheckPacked(packed);
    SubjectNames(orba::FieldText(message.header.subject));
  }

  // The whole scan, with a session list of its own.
  std::ofstream(Root() + "/netmail/" + name, std::ios::binary) << bytes;
  std::deque<SessionEntry> entries;
  MailHooks hooks;
  hooks.queueNode = [&entries](const FidoAddress& node, char status) {
    for (SessionEntry& e : entries) {
      if (CompareAddress(e.node.address, node) == 0) {
        e.status = status;
        return &e;
      }
    }
    SessionEntry& e = entries.emplace_back();
    e = {};
    e.node.address = node;
    e.status = status;
    return &e;
  };
  hooks.entryChanged = [](SessionEntry*) {};
  hooks.queuedMessages = [] { return std::vector<uint16_t>{}; };
  if (ScanNetmail(hooks) != 1) std::abort();

  for (const auto& e : fs::directory_iterator(Root())) {
    std::string n = e.path().filename().string();
    if (n != "netmail" && n != "temp" && n != "ROUTE.CFG") std::abort();
  }
  for (const auto& e : fs::directory_iterator(Root() + "/netmail")) {
    if (e.path().filename() != name || ReadFile(e.path().string()) != bytes) std::abort();  // messages are never changed
  }
  for (const auto& e : fs::directory_iterator(Root() + "/temp")) {
    std::string ext = e.path().extension().string();
    if (ext == ".PKT") {
      std::string packet = ReadFile(e.path().string());
      if (packet.size() < kPacketHeaderSize + 2 || packet.compare(packet.size() - 2, 2, kPacketEnd) != 0) std::abort();
    } else if (ext != ".REQ") {
      std::abort();
    }
  }
  for (const auto& e : fs::directory_iterator(Root() + "/temp")) fs::remove(e.path());
  fs::remove(Root() + "/netmail/" + name);
  return 0;
}
