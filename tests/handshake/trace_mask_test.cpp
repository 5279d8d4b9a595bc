// The handshake's debug trace hides both sides' session passwords, however
// the records are cut, and leaves every other byte as it went over the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/emsi_packet.h"
#include "protocols/handshake_trace_mask.h"
#include "protocols/yoohoo_packet.h"
#include "support/handshake_fixture.h"

namespace orba {
namespace {

// `stream` through a fresh mask in records of `piece` bytes (0: one record).
std::string Masked(char direction, std::string stream, size_t piece) {
  HandshakeTraceMask mask;
  if (piece == 0) piece = stream.size();
  for (size_t at = 0; at < stream.size(); at += piece) {
    size_t n = std::min(piece, stream.size() - at);
    mask.Mask(direction, stream.data() + at, static_cast<uint32_t>(n));
  }
  return stream;
}

// `stream` with `length` bytes from `at` hidden.
std::string Hidden(std::string stream, size_t at, size_t length) {
  return stream.replace(at, length, length, '*');
}

std::string HelloBytes(const std::string& password) {
  HelloPacket hello{};
  BuildHello(password, &hello);
  uint16_t crc = HelloCrc(hello);
  return std::string(1, static_cast<char>(kHelloHeader)) +
         std::string(reinterpret_cast<const char*>(&hello), sizeof hello) + static_cast<char>(crc >> 8) +
         static_cast<char>(crc & 0xFF);
}

TEST(HandshakeTraceMask, HidesThePasswordFieldsAndNothingElse) {
  test::ConfigureTestSystem();
  const std::string ours = EmsiControlSequence("EMSI_INQ") +
                           EmsiDatPacket(EmsiEscape(EmsiBody("Secret", "8N1,PUA")));
  const std::string theirs = "**EMSI_REQA77E\r\x11" +
                             EmsiDatPacket("{EMSI}{2:5020/999@fidonet}{s}}cr{t}{8N1}{ZAP}{FE}{x}{1}{2}") +
                             EmsiControlSequence("EMSI_DAT");  // a tag without fields
  const std::string noPassword = EmsiDatPacket("{EMSI}{1:2/3}{}{8N1}{ZAP}") + EmsiDatPacket("{EMSI}{1:2/3}{pw}{8N1}");
  const std::string hello = "\x05\x06" + HelloBytes("Secret12") + "\xF1";
  const size_t ourAt = ours.find("{Secret}") + 1;
  const size_t theirAt = theirs.find("{s}}cr{t}") + 1;
  const size_t helloAt = 3 + offsetof(HelloPacket, password);
  struct Case {
    const char* name;
    char direction;
    std::string stream, expected;
  } cases[] = {
      {"our EMSI_DAT", 'W', ours, Hidden(ours, ourAt, 6)},
      // "}}" within the field: the field goes on to the "}{" of the link codes.
      {"their EMSI_DAT", 'R', theirs, Hidden(Hidden(theirs, theirAt, 1), theirAt + 3, 4)},
      {"empty password, then one", 'W', noPassword, Hidden(noPassword, noPassword.rfind("{pw}") + 1, 2)},
      {"Hello packet", 'R', hello, Hidden(hello, helloAt, 8)},
      {"our packet sent twice", 'W', ours + ours, Hidden(Hidden(ours + ours, ourAt, 6), ours.size() + ourAt, 6)},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
      EXPECT_EQ(Masked(c.direction, c.stream, piece), c.expected) << c.name << " in pieces of " << piece;
    }
  }
}

// Each direction has its own place: our packet cut off in the middle does not
// hide the remote's bytes.
TEST(HandshakeTraceMask, DirectionsAreApart) {
  HandshakeTraceMask mask;
  std::string written = "**EMSI_DAT0000{EMSI}{1:2/3}{Sec";
  std::string read = "**EMSI_ACKA490\r";
  mask.Mask('W', written.data(), static_cast<uint32_t>(written.size()));
  mask.Mask('R', read.data(), static_cast<uint32_t>(read.size()));
  EXPECT_EQ(written, "**EMSI_DAT0000{EMSI}{1:2/3}{***");
  EXPECT_EQ(read, "**EMSI_ACKA490\r");
}

}  // namespace
}  // namespace orba
