// The remote's EMSI text as it comes off the line: the packet check, the
// escape decoding, the field reader and the result filling on the input as
// one received sequence; the debug trace's password mask over the input in
// pieces of any size; then the whole exchange with the input as the remote's
// byte stream (virtual time, so the limits cost nothing).
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>

#include "protocols/emsi.h"
#include "protocols/emsi_packet.h"
#include "protocols/handshake_result.h"
#include "protocols/handshake_trace_mask.h"
#include "support/fake_clock.h"
#include "support/handshake_fixture.h"
#include "support/scripted_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool configured = (orba::test::ConfigureTestSystem(), true);
  (void)configured;
  std::string bytes(reinterpret_cast<const char*>(data), size);

  std::string text = "EMSI_DAT" + bytes;
  (void)orba::CheckEmsiPacket(text);  // any answer will do: only a crash or a hang is a fault
  HandshakeWork work{};
  work.calledAddress = orba::test::kCalled;
  orba::ReadEmsiFields(orba::DecodeEmsiEscapes(text), &work);
  HandshakeResult result{};
  orba::FillResultFromEmsi(work, &result);

  orba::HandshakeTraceMask mask;
  std::string traced = bytes;
  const size_t piece = size > 0 ? data[0] % 16 + 1 : 1;
  for (size_t at = 0; at < traced.size(); at += piece)
    mask.Mask(at % 2 ? 'R' : 'W', traced.data() + at, static_cast<uint32_t>(std::min(piece, traced.size() - at)));

  orba::test::FakeClock clock;
  orba::test::ScriptedLine line(clock);
  orba::test::HandshakeRecorder sink;
  line.Send(bytes);
  HandshakeWork exchangeWork{};
  exchangeWork.calledAddress = orba::test::kCalled;
  orba::HandshakeLink link(line, clock, sink, exchangeWork, nullptr);
  orba::RunEmsiExchange(link);
  orba::FillResultFromEmsi(exchangeWork, &result);
  return 0;
}
