/*
 * Gives the protocol engines timed reads, writes and reports on one line, and looks up the session
 * password. The timed reads rest on WaitForBytes, which waits in short slices to notice a stop
 * request. A stop and a timeout return the same value, so callers ask Stopped() to tell them
 * apart. Once a stop is requested, reports are dropped here and do not reach the sink.
 */
#include "protocols/handshake_work.h"

#include <algorithm>

#include "config/config_store.h"
#include "fido/address.h"
#include "platform/fixed_text.h"
#include "platform/worker.h"

namespace orba {
namespace {

// Upper limit of one waiting slice, and so of the time between two looks at the stop request.
constexpr int kPollMs = 200;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string SessionPassword(FidoAddress called) {
  std::string password;
  for (const PasswordEntry& entry : gConfig.others.passwords) {
    if (entry.address.net == 0) break;
    // The search goes on after a match, so the last matching entry wins. With no match the
    // password stays empty, and the EMSI exchange then accepts whatever the remote sends.
    if (CompareAddress(entry.address, called) == 0) password = FieldText(entry.password);
  }
  return password;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

HandshakeLink::HandshakeLink(Line& line, Clock& clock, HandshakeSink& sink, HandshakeWork& work,
                             const PortSettings* comSettings)
    : line_(line), clock_(clock), sink_(sink), work_(work), comSettings_(comSettings) {}

bool HandshakeLink::Stopped() const { return StopRequested(); }

void HandshakeLink::Status(const char* text) {
  if (!Stopped()) sink_.Status(text);
}

void HandshakeLink::EmsiDone(int result) {
  if (!Stopped()) sink_.EmsiDone(result);
}

void HandshakeLink::WazooDone(int result) {
  if (!Stopped()) sink_.WazooDone(result);
}

// Write failures are not acted on here: a line that is gone shows as a lost
// carrier, which the owner's watch turns into the handshake's end.
void HandshakeLink::Write(std::string_view bytes) {
  uint32_t written = 0;
  line_.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
}

void HandshakeLink::WriteByte(uint8_t byte) {
  uint32_t written = 0;
  line_.Write(&byte, 1, &written);
}

bool HandshakeLink::WaitForBytes(uint32_t count, int64_t limitMs) {
  const int64_t deadline = clock_.NowMs() + limitMs;
  for (;;) {
    if (Stopped()) return false;
    uint16_t waiting = line_.RxCount();
    // Checked before the time limit, so bytes that are already there count even with a limit of 0.
    if (waiting >= count) return true;
    int64_t left = deadline - clock_.NowMs();
    if (left <= 0) return false;
    // A limit of 450 ms is waited out in slices of about 200, 200 and 50.
    int slice = static_cast<int>(std::min<int64_t>(left, kPollMs));
    // With nothing waiting the line itself can wake us when bytes come; with
    // a part of them waiting it cannot, so look again after the slice.
    if (waiting == 0) {
      line_.WaitForInput(slice);
    } else if (!clock_.SleepMs(slice)) {
      return false;
    }
  }
}

int HandshakeLink::ReadByte() {
  uint8_t byte = 0;
  uint32_t got = 0;
  if (line_.Read(&byte, 1, &got) != 0 || got != 1) return -1;
  // A received 0xFF comes back as 255 and cannot be confused with the -1 for failure.
  return byte;
}

int HandshakeLink::ReadByteWithin(int64_t limitMs) {
  if (!WaitForBytes(1, limitMs)) return -1;
  return ReadByte();
}

bool HandshakeLink::ReadExactWithin(void* buf, uint32_t count, int64_t limitMs) {
  // Nothing is taken from the line until all `count` bytes are waiting, so after a timeout a
  // partial packet can still be read.
  if (!WaitForBytes(count, limitMs)) return false;
  uint32_t done = 0;
  auto* out = static_cast<uint8_t*>(buf);
  while (done < count) {
    uint32_t got = 0;
    // A read may deliver less than asked, hence the loop; one that delivers nothing ends it, with
    // `buf` possibly part filled.
    if (line_.Read(out + done, count - done, &got) != 0 || got == 0) return false;
    done += got;
  }
  return true;
}

}  // namespace orba
