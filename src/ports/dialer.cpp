/*
 * Places the outgoing call, through a modem or over ISDN, and reduces it to one DIAL_ result with
 * a text for the user. On a modem, one thread sends the dial string while another collects the
 * answer lines and looks them up in the profile's result lists. On ISDN the steps run strictly in
 * turn, each relying on the one before: listen, D-channel, B2, B3, B-channel. Both ways send
 * progress through the DialReporter and give up with DIAL_STOPPED when the worker is asked to
 * stop.
 */
#include "ports/dialer.h"

#include <cstdio>
#include <cstring>

#include "config/config_store.h"
#include "platform/fixed_text.h"
#include "platform/worker.h"
#include "ports/capi.h"
#include "ports/ports.h"

namespace {

constexpr int kStatusLimit = 99;

void Report(DialReporter& reporter, const char* format, const char* line) {
  char text[kStatusLimit + 1];
  orba::FormatText(text, format, line);
  reporter.StatusText(text);
}

// The dial writer: sends the dial string chunk by chunk; a "~" pauses.
void SendDialString(PortId port, const std::string& dialString, orba::Clock& clock) {
  char chunk[kDialStringLimit + 1];
  uint16_t position = 0;
  while (NextCommandChunk(dialString.c_str(), chunk, sizeof chunk, &position) == 0) {
    // An empty chunk stands for a pause, not for the end; the end is a non-zero return of
    // NextCommandChunk.
    if (chunk[0] == '\0') {
      if (!clock.SleepMs(kCommandPauseMs)) return;
      continue;
    }
    uint32_t written = 0;
    WriteToPort(port, chunk, static_cast<uint32_t>(strlen(chunk)), &written);
    if (orba::StopRequested()) return;
  }
}

}  // namespace

// Entries are tried in order up to the first empty one, so entries behind a gap are not seen. A
// trailing "*" matches by prefix: "CONNECT*" takes "CONNECT 9600", while "CONNECT" takes only that
// exact line.
int ResultCodeInList(const char* line, const ResultText* list) {
  for (int i = 0; i < kMaxResults; ++i) {
    std::string_view entry = orba::FieldText(list[i]);
    if (entry.empty()) return 0;
    std::string_view text(line);
    if (entry.back() == '*') {
      entry.remove_suffix(1);
      if (text.substr(0, entry.size()) == entry) return 1;
    } else if (text == entry) {
      return 1;
    }
  }
  return 0;
}

std::string BuildDialString(const ModemProfile& modem, const char* phone) {
  std::string s;
  s += orba::FieldText(modem.dialPrefix);
  // The phone comes from the nodelist: it may not end the command line or
  // add commands of its own, so the command codes "|" and "~" and control
  // characters (a CR would end the line) are left out of it.
  for (const char* p = phone; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c != '|' && c != '~' && c >= 0x20 && c != 0x7F) s += static_cast<char>(c);
  }
  s += orba::FieldText(modem.dialSuffix);
  // Keeps the string within the chunk buffer of SendDialString, which has room for the limit and a
  // terminator.
  if (s.size() > kDialStringLimit) s.resize(kDialStringLimit);
  return s;
}

int RunComDial(PortId port, const char* phone, DialReporter& reporter, char* resultText, size_t resultSize,
               orba::Clock& clock) {
  if (port.profile >= gConfig.modems.size()) return DIAL_NEGATIVE;
  const ModemProfile& modem = gConfig.modems[port.profile];

  PortSendInit(port, clock);
  if (orba::StopRequested()) return DIAL_STOPPED;

  // The writer sends the dial string while this thread already reads the
  // modem's answers; it is always ended before the result is reported, so
  // no write is under way when the next phase starts.
  orba::Worker writer;
  // The dial string is built here and moved into the thread by value; only the clock is shared.
  writer.Start([port, dialString = BuildDialString(modem, phone), &clock](std::stop_token) {
    SendDialString(port, dialString, clock);
  });

  char line[kDialLineSize] = {};
  size_t position = 0;
  int result = 0;
  const int64_t startMs = clock.NowMs();
  auto wholeSecondsElapsed = [&] { return (clock.NowMs() - startMs) / 1000; };

  while (result == 0) {
    if (!clock.SleepMs(kDialPollMs)) return DIAL_STOPPED;
    while (result == 0 && PortRxCount(port) != 0) {
      char byte = 0;
      uint32_t got = 0;
      if (ReadFromPort(port, &byte, 1, &got) != 0 || got == 0) break;
      if (byte != '\r' && byte != '\n') {
        line[position] = byte;
        // A line longer than the buffer is overwritten from its start.
        position = position + 1 >= kDialLineSize ? 0 : position + 1;
        continue;
      }
      // `position` stays below kDialLineSize, because it wraps to 0 on reaching it, so the
      // terminator fits.
      line[position] = '\0';
      // Skips blank lines, such as the LF after the CR of a line just handled.
      if (line[0] == '\0') continue;
      if (ResultCodeInList(line, modem.positiveResults)) {
        Report(reporter, "positive resultcode: %s", line);
        result = DIAL_CONNECT;
      } else if (ResultCodeInList(line, modem.negativeResults)) {
        Report(reporter, "negative resultcode: %s", line);
        result = DIAL_NEGATIVE;
      } else if (ResultCodeInList(line, modem.otherResults)) {
        Report(reporter, "indifferent resultcode: %s", line);
        // An indifferent answer leaves the result at 0, so the line starts afresh and the dial
        // waits on. The time already spent still counts.
        line[0] = '\0';
        position = 0;
      } else {
        Report(reporter, "unknown resultcode: %s", line);
        result = DIAL_UNKNOWN;
      }
    }
    // Whole seconds are compared: with a time-out of 60, 59999 ms count as 59 and the dial goes
    // on. An unfinished line becomes the status and result text.
    if (result == 0 && wholeSecondsElapsed() >= modem.dialTimeout) {
      line[position] = '\0';
      reporter.StatusText(line);
      result = DIAL_TIMEOUT;
    }
  }

  writer.Stop();
  orba::CopyText(resultText, resultSize, line);
  return result;
}

// "+49 (30) 12-34" becomes "49301234".
std::string IsdnDigits(const char* phone) {
  std::string digits;
  for (const char* c = phone; *c != '\0'; ++c)
    if (*c >= '0' && *c <= '9') digits += *c;
  return digits;
}

int RunIsdnDial(PortId port, const char* phone, DialReporter& reporter, char* resultText, size_t resultSize) {
  char line[kDialLineSize] = {};
  // Leaves the reason in the result text and returns the code, so each failing step can end the
  // dial in one statement.
  auto fail = [&](const char* format, unsigned value) {
    orba::FormatText(line, format, value);
    orba::CopyText(resultText, resultSize, line);
    return DIAL_NEGATIVE;
  };
  if (port.profile >= gConfig.isdnProfiles.size()) return fail("no ISDN profile %u", port.profile);
  const IsdnProfile& isdn = gConfig.isdnProfiles[port.profile];

  PortSendInit(port, *gCapi.clock);  // the listen request
  uint16_t outcome = CapiConnect(isdn.bChannel, isdn.infoMask, isdn.service, isdn.addService, IsdnDigits(phone),
                                 isdn.dialTimeout);
  // Asked before the outcome is looked at, so that a stop is not reported as a failed connection.
  if (orba::StopRequested()) return DIAL_STOPPED;
  if (outcome != 0) return fail("D-Connect failed (%04X)", outcome);
  reporter.StatusText("D-channel connected");

  if (int rc = CapiSelectB2(isdn.b2Protocol, isdn.b2Frames, isdn.b2AddressA, isdn.b2AddressB, isdn.b2Modulo,
                            isdn.b2WindowSize))
    return fail("Select B2 failed (%04X)", static_cast<unsigned>(rc));
  reporter.StatusText("B2-protocol selected");
  if (int rc = CapiSelectB3(isdn.b3Protocol)) return fail("Select B3 failed (%04X)", static_cast<unsigned>(rc));
  reporter.StatusText("B3-protocol selected");

  // The time-out applies afresh here: with 30 seconds, the two waits together may take up to 60.
  outcome = CapiConnectB3(isdn.dialTimeout);
  if (orba::StopRequested()) return DIAL_STOPPED;
  if (outcome != 0) return fail("Connect B3 failed (%04X)", outcome);
  constexpr char kConnected[] = "B-channel connected (64000)";
  orba::CopyText(resultText, resultSize, kConnected);
  Report(reporter, "positive resultcode: %s", kConnected);
  return DIAL_CONNECT;
}

int RunDial(DialArea& area, DialReporter& reporter, orba::Clock& clock) {
  if (area.port.kind == PORT_COM)
    return RunComDial(area.port, area.phone, reporter, area.resultText, sizeof area.resultText, clock);
  return RunIsdnDial(area.port, area.phone, reporter, area.resultText, sizeof area.resultText);
}
