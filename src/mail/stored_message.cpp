/*
 * Takes a stored message apart into header and text and works out its full addresses.
 * ParseStoredMessage must run first, since MessageAddresses reads nets and nodes from the header
 * it fills, and zones and points from kludge lines in the text. FindKludge does the searching for
 * both.
 */
#include "mail/stored_message.h"

#include <charconv>
#include <cstring>

namespace {

constexpr char kSoh = 0x01;
constexpr char kCtrlZ = 0x1A;

// Reads numbers and separators from a kludge value, as "%d:%d/%d" would,
// without overflow: a number that does not fit fails the read.
class ValueReader {
 public:
  explicit ValueReader(std::string_view text) : s_(text) {}

  template <typename Int>
  bool Number(Int* value) {
    while (!s_.empty() && (s_[0] == ' ' || s_[0] == '\t')) s_.remove_prefix(1);
    // from_chars does not accept a plus sign, so it is skipped here.
    if (!s_.empty() && s_[0] == '+') s_.remove_prefix(1);
    auto [end, ec] = std::from_chars(s_.data(), s_.data() + s_.size(), *value);
    if (ec != std::errc()) return false;
    s_.remove_prefix(static_cast<size_t>(end - s_.data()));
    return true;
  }
  bool Expect(char c) {
    if (s_.empty() || s_[0] != c) return false;
    s_.remove_prefix(1);
    return true;
  }

 private:
  std::string_view s_;
};

// The destination and origin zones of an INTL value
// "destZone:net/node origZone:net/node".
bool ReadIntlZones(std::string_view value, int16_t* destZone, int16_t* origZone) {
  ValueReader r(value);
  int16_t dz, dnet, dnode, oz, onet, onode;
  // The whole pattern must be read before either zone is stored: "2:5/1 1:10/2" gives 2 and 1,
  // while a value broken off halfway leaves the caller's zones untouched.
  if (!(r.Number(&dz) && r.Expect(':') && r.Number(&dnet) && r.Expect('/') && r.Number(&dnode) &&
        r.Number(&oz) && r.Expect(':') && r.Number(&onet) && r.Expect('/') && r.Number(&onode)))
    return false;
  *destZone = dz;
  *origZone = oz;
  return true;
}

// The point is 0 when the kludge is absent or its value is no number that fits.
int16_t PointKludge(std::string_view text, std::string_view name) {
  std::string value;
  int16_t point = 0;
  if (FindKludge(text, name, &value) && ValueReader(value).Number(&point)) return point;
  return 0;
}

}  // namespace

bool ParseStoredMessage(std::string_view bytes, StoredMessage* message) {
  if (bytes.size() < kStoredHeaderSize) return false;
  std::memcpy(&message->header, bytes.data(), kStoredHeaderSize);
  std::string_view text = bytes.substr(kStoredHeaderSize);
  // The text ends at its first zero byte. Trailing Ctrl-Z characters are removed after that cut,
  // as they may stand just before the zero.
  size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  while (!text.empty() && text.back() == kCtrlZ) text.remove_suffix(1);
  message->text = text;
  return true;
}

// Lines end with CR, and an LF after it is skipped. The value keeps what follows the name, leading
// blank included: "TOPT 5" gives " 5". `value` is empty when 0 is returned.
int FindKludge(std::string_view text, std::string_view name, std::string* value) {
  value->clear();
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == '\n') ++at;
    size_t end = text.find('\r', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at).substr(0, kKludgeLineLimit);
    if (line.size() > name.size() && line[0] == kSoh && line.substr(1, name.size()) == name) {
      value->assign(line.substr(1 + name.size()));
      return 1;
    }
    at = end + 1;
  }
  return 0;
}

// Both zones start as `ownZone`, which stays in force when INTL is missing or malformed. INTL
// supplies zones only; its nets and nodes are read but not used.
void MessageAddresses(const StoredMessage& message, int16_t ownZone, FidoAddress* destination, FidoAddress* origin) {
  const StoredHeader& h = message.header;
  int16_t destZone = ownZone, origZone = ownZone;
  std::string intl;
  if (FindKludge(message.text, "INTL", &intl)) ReadIntlZones(intl, &destZone, &origZone);
  *destination = {destZone, static_cast<int16_t>(h.destNet), static_cast<int16_t>(h.destNode),
                  PointKludge(message.text, "TOPT")};
  *origin = {origZone, static_cast<int16_t>(h.origNet), static_cast<int16_t>(h.origNode),
             PointKludge(message.text, "FMPT")};
}
