// The route file is outside input.  Whatever its text, the keyword search
// moves forward and returns upper-cased lines within their limit, tokens
// are parts of their line, and routing decides every kind of message.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "config/config_store.h"
#include "mail/netmail_scan.h"
#include "mail/route_file.h"
#include "mail/stored_message.h"

namespace {

// The INTL and TOPT lines are fixed text, so they agree with the header only for net 246, node 12;
// other arguments give a message whose header and text name different destinations.
StoredMessage Message(uint16_t attribute, int16_t net, int16_t node) {
  StoredMessage m{};
  m.header.attribute = attribute;
  m.header.destNet = static_cast<uint16_t>(net);
  m.header.destNode = static_cast<uint16_t>(node);
  m.header.origNet = 240;
  m.header.origNode = 5;
  m.text = "\x01INTL 2:246/12 2:240/5\r\x01TOPT 3\rHello\r";
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  gConfig.Clear();
  gConfig.mySystem.mainAddress = {2, 240, 5, 0};
  // The parity of the input length picks the setting, so both values are reached without taking a
  // byte from the route text.
  gConfig.mail.dialPoints = size % 2;

  for (const char* keyword : {"ACCEPT-FROM", "ROUTE-FILES", "ROUTE-TO", "SEND-TO"}) {
    size_t position = 0, before = 0;
    std::string line;
    while (FindRouteLine(text, &position, keyword, &line)) {
      // The search resumes from position, so a hit that did not advance would repeat forever;
      // before is zero until the first hit, which therefore has nothing to be compared with.
      if (position <= before && before != 0) std::abort();  // always further on
      before = position;
      if (position > text.size() || line.size() > kRouteLineLimit || line.rfind(keyword, 0) != 0) std::abort();
      for (char c : line)
        if (c >= 'a' && c <= 'z') std::abort();
      for (int n = 1; n <= 4; ++n) {
        std::string_view rest = TokenAt(line, n);
        // A token view runs on to the end of the line, so only its start varies; for a missing
        // token it must still be an empty view at the line's end, not a null one.
        if (rest.data() < line.data() || rest.data() + rest.size() != line.data() + line.size()) std::abort();
      }
      AddressInList(TokenAt(line, 2), {2, 246, 12, 3});
      AddressInList(TokenAt(line, 3), {-1, -1, -1, -1});
    }
  }
  for (uint16_t attribute : std::initializer_list<uint16_t>{0, MSG_CRASH, MSG_FILE_ATTACHED, MSG_FILE_REQUEST}) {
    MessageRouting r = RouteMessage(text, Message(attribute, 246, 12));
    // The main address set above is 2:240/5, and mail sent on to an own address would never leave
    // the system.
    if (r.fate == MessageFate::kSend && IsOwnAddress(r.nextHop)) std::abort();
  }
  return 0;
}
