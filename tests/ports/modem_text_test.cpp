// The texts of the modem side: command strings split at "~", device names,
// dial strings, and the Hayes command interpreter of the virtual modem.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/hayes_commands.h"
#include "ports/port_device.h"
#include "ports/ports.h"

namespace {

// Calls the chunker until it returns nonzero; `position` is the only state carried from call to
// call. The buffer starts full of 'X', so each collected string ends only where the chunker wrote
// its own terminator.
std::vector<std::string> Chunks(const char* text, size_t chunkSize = 128) {
  std::vector<std::string> out;
  std::vector<char> chunk(chunkSize, 'X');
  uint16_t position = 0;
  while (NextCommandChunk(text, chunk.data(), chunk.size(), &position) == 0) {
    out.emplace_back(chunk.data());
    if (out.size() > 100) break;  // a chunker that does not move on
  }
  return out;
}

// A tilde is a chunk of its own and not a mere separator: it comes back as an empty string, which
// PortSendInit turns into a pause. "ATZ|~~ATM0|" therefore gives four chunks, "ATZ\r", two empty
// ones and "ATM0\r". A bar does not split, so "A|T|" stays one chunk.
TEST(NextCommandChunk, SplitsAtTildeAndTurnsBarIntoCr) {
  struct Case {
    const char* text;
    std::vector<std::string> chunks;
  } cases[] = {
      {"ATZ|~~ATM0|", {"ATZ\r", "", "", "ATM0\r"}},
      {"", {}},
      {"~~~", {"", "", ""}},
      {"~AT", {"", "AT"}},
      {"AT~", {"AT", ""}},
      {"A|T|", {"A\rT\r"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Chunks(c.text), c.chunks) << c.text;
}

TEST(NextCommandChunk, SmallBufferSplitsTheTextButLosesNothing) {
  // A buffer of 4 holds three characters and the terminator, so the eight characters come out as 3
  // + 3 + 2, the bar already counted as one CR.
  EXPECT_EQ(Chunks("ATDT123|", 4), (std::vector<std::string>{"ATD", "T12", "3\r"}));
  EXPECT_TRUE(Chunks("AT", 1).empty()) << "no room for a character: nothing, and no endless loop";
  // A position past the end of the two-character text must report the end and not read from there.
  uint16_t beyond = 50;
  char chunk[8];
  EXPECT_EQ(NextCommandChunk("AT", chunk, sizeof chunk, &beyond), 1);
}

// COMn maps to ttyS(n-1) for 1 to 20 without a leading zero, so COM20 is ttyS19 while COM21 and
// COM01 are unknown. Letter case does not matter for COM and TCP.
TEST(ResolveDevice, NamesPathsAndTheVirtualModem) {
  struct Case {
    const char* device;
    orba::DeviceKind kind;
    const char* path;
  } cases[] = {
      {"COM1", orba::DeviceKind::kSerial, "/dev/ttyS0"},
      {"com20", orba::DeviceKind::kSerial, "/dev/ttyS19"},
      {"COM21", orba::DeviceKind::kUnknown, ""},
      {"COM0", orba::DeviceKind::kUnknown, ""},
      {"COM01", orba::DeviceKind::kUnknown, ""},
      {"COMX", orba::DeviceKind::kUnknown, ""},
      {"/dev/ttyUSB0", orba::DeviceKind::kSerial, "/dev/ttyUSB0"},
      {"TCP", orba::DeviceKind::kVirtualModem, ""},
      {"tcp", orba::DeviceKind::kVirtualModem, ""},
      {"", orba::DeviceKind::kUnknown, ""},
      {"ttyS0", orba::DeviceKind::kUnknown, ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that the rows with an empty path prove the function clears the output
    // when it finds no device.
    std::string path = "stale";
    EXPECT_EQ(orba::ResolveDevice(c.device, &path), c.kind) << c.device;
    EXPECT_EQ(path, c.path) << c.device;
  }
}

// One leading T or P is dropped along with spaces and commas around the host, so
// "Ttcp.example.org" keeps its second t. Without a port the result is 60179. Digits with dial
// punctuation count as a phone number, and characters that fit neither a host nor a number make
// the text invalid.
TEST(ParseDialTarget, HostsPortsAndPhoneNumbers) {
  struct Case {
    const char* dial;
    orba::DialParse parse;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"T127.0.0.1:24554", orba::DialParse::kHost, "127.0.0.1", 24554},
      {"P bbs.example.org", orba::DialParse::kHost, "bbs.example.org", 60179},
      {"localhost:2", orba::DialParse::kHost, "localhost", 2},
      {" T ,,my-host , ", orba::DialParse::kHost, "my-host", 60179},
      {"[::1]:8080", orba::DialParse::kHost, "::1", 8080},
      // Phones orba-nlc writes for nodes called over TCP, after ATDT.
      {"Ttcp.example.org:60179", orba::DialParse::kHost, "tcp.example.org", 60179},
      {"T[2001:db8::5]:24554", orba::DialParse::kHost, "2001:db8::5", 24554},
      {"T5551234", orba::DialParse::kPhoneNumber, "", 0},
      {"1-800-555-1234", orba::DialParse::kPhoneNumber, "", 0},
      {"9W,555 1234", orba::DialParse::kPhoneNumber, "", 0},
      {"123.456", orba::DialParse::kInvalid, "", 0},  // not a whole IPv4 address
      {"host:0", orba::DialParse::kInvalid, "", 0},
      {"host:65536", orba::DialParse::kInvalid, "", 0},
      {"host:", orba::DialParse::kInvalid, "", 0},
      {"ho$t;rm -rf /", orba::DialParse::kInvalid, "", 0},
      {"`reboot`", orba::DialParse::kInvalid, "", 0},
      {"[::1", orba::DialParse::kInvalid, "", 0},
      {"T", orba::DialParse::kInvalid, "", 0},
      {"", orba::DialParse::kInvalid, "", 0},
  };
  for (const Case& c : cases) {
    orba::DialTarget target;
    EXPECT_EQ(orba::ParseDialTarget(c.dial, &target), c.parse) << c.dial;
    // The target is compared only for hosts; the empty host and zero port in the other rows are
    // fillers.
    if (c.parse == orba::DialParse::kHost) {
      EXPECT_EQ(target.host, c.host) << c.dial;
      EXPECT_EQ(target.port, c.port) << c.dial;
    }
  }
}

// What the modem sends back for `typed`, and the last request it made.
std::string Type(orba::HayesCommands& modem, const std::string& typed,
                 orba::ModemRequest* last = nullptr) {
  std::string out;
  for (char c : typed) {
    // A new request for each character keeps flags of an earlier command out of the next one.
    // `*last` is assigned only when Feed reports a request, so otherwise the caller keeps the
    // value from before.
    orba::ModemRequest request;
    if (modem.Feed(c, out, &request) && last) *last = request;
  }
  return out;
}

TEST(HayesCommands, AnswersLikeAModem) {
  struct Case {
    const char* typed;
    const char* answer;
  } cases[] = {
      {"AT\r", "AT\r\r\nOK\r\n"},
      {"at&f&c1&d2 x4 m0\r", "at&f&c1&d2 x4 m0\r\r\nOK\r\n"},
      {"ATZ\r", "ATZ\r\r\nOK\r\n"},
      {"AT+FCLASS=0\r", "AT+FCLASS=0\r\r\nERROR\r\n"},
      {"ATE2\r", "ATE2\r\r\nERROR\r\n"},
      {"ATG\r", "ATG\r\r\nERROR\r\n"},
      {"AT&\r", "AT&\r\r\nERROR\r\n"},
      {"ATS7=30S7?\r", "ATS7=30S7?\r\r\n030\r\n\r\nOK\r\n"},
      {"ATS99=1\r", "ATS99=1\r\r\nERROR\r\n"},
      {"ATS7=256\r", "ATS7=256\r\r\nERROR\r\n"},
      {"ATX\bM1\r", "ATX\bM1\r\r\nOK\r\n"},  // backspace edits the line
      {"noise\rAT\r", "noise\rAT\r\r\nOK\r\n"},
      {"ATA\r", "ATA\r\r\nNO CARRIER\r\n"},
      {"ATO\r", "ATO\r"},  // no result yet: the modem decides
  };
  for (const Case& c : cases) {
    // Each row gets its own interpreter, because echo, result format and registers outlive a line.
    // The expected text is the echo of the typed characters followed by the result.
    orba::HayesCommands modem;
    EXPECT_EQ(Type(modem, c.typed), c.answer) << c.typed;
  }
}

TEST(HayesCommands, EchoVerboseAndQuietSwitch) {
  // One modem serves the whole test, and the order of the lines matters: echo is still off when
  // ATV0 is typed, so only the numeric "0" for OK comes back, then "4" for ERROR, then nothing
  // after ATQ1.
  orba::HayesCommands modem;
  EXPECT_EQ(Type(modem, "ATE0\r"), "ATE0\r\r\nOK\r\n") << "the switch-off itself is echoed";
  EXPECT_EQ(Type(modem, "AT\r"), "\r\nOK\r\n");
  EXPECT_EQ(Type(modem, "ATV0\r"), "0\r");
  EXPECT_EQ(Type(modem, "ATFOO\r"), "4\r");
  EXPECT_EQ(Type(modem, "ATQ1\r"), "");
  EXPECT_EQ(Type(modem, "ATZ\r"), "\r\nOK\r\n") << "ATZ brings verbose results back";
  EXPECT_EQ(Type(modem, "AT\r"), "AT\r\r\nOK\r\n") << "and the echo";
  EXPECT_EQ(modem.Result(orba::ModemResult::kConnect, 19200), "\r\nCONNECT 19200\r\n");
}

TEST(HayesCommands, RequestsForTheModem) {
  orba::HayesCommands modem;
  orba::ModemRequest r;
  // Only the echo comes back for a valid dial: the outcome is not known to the interpreter, which
  // hands the target over in the request.
  EXPECT_EQ(Type(modem, "ATDT127.0.0.1:2000\r", &r), "ATDT127.0.0.1:2000\r");
  EXPECT_TRUE(r.dial);
  EXPECT_EQ(r.target.host, "127.0.0.1");
  EXPECT_EQ(r.target.port, 2000);

  Type(modem, "ATH0\r", &r);
  EXPECT_TRUE(r.hangUp);
  Type(modem, "ATZ\r", &r);
  EXPECT_TRUE(r.hangUp);
  Type(modem, "ATDT 555-1234\r", &r);
  EXPECT_TRUE(r.dial);
  EXPECT_EQ(r.dialParse, orba::DialParse::kPhoneNumber);
  EXPECT_EQ(Type(modem, "ATD|x\r", &r), "ATD|x\r\r\nERROR\r\n");
  // `r` still had dial set from the phone number before, so this also shows that the refused line
  // produced a request that replaced it.
  EXPECT_FALSE(r.dial);

  // The repeated line is "ATD|x", hence ERROR again, and A/ acts without a CR.
  EXPECT_EQ(Type(modem, "A/", &r), "A/\r\nERROR\r\n") << "A/ repeats the last line";
  std::string longLine = "ATH0" + std::string(300, 'M') + "\r";
  // The echo is exactly as long as what was typed, 4 + 300 + 1 characters, so cutting that many
  // leaves the result alone.
  EXPECT_EQ(Type(modem, longLine, &r).substr(longLine.size()), "\r\nERROR\r\n");
  EXPECT_FALSE(r.hangUp) << "no command of an over-long line runs";
  EXPECT_EQ(Type(modem, "A/", &r), "A/\r\nERROR\r\n") << "A/ still repeats the last whole line";
}

}  // namespace
