// The remote's side of a handshake from the line: its first 128 bytes as a
// Hello packet into the session's result, then the detection and whichever
// exchange it leads to, with the input as the remote's byte stream (virtual
// time, so the limits cost nothing).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocols/handshake_detect.h"
#include "protocols/handshake_result.h"
#include "protocols/yoohoo_packet.h"
#include "support/fake_clock.h"
#include "support/handshake_fixture.h"
#include "support/scripted_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool configured = (orba::test::ConfigureTestSystem(), true);
  (void)configured;

  HelloPacket hello{};
  std::memcpy(&hello, data, size < sizeof hello ? size : sizeof hello);
  HandshakeResult result{};
  orba::FillResultFromHello(hello, &result);
  orba::HelloPasswordMatches(hello, "Secret");

  orba::test::FakeClock clock;
  orba::test::ScriptedLine line(clock);
  orba::test::HandshakeRecorder sink;
  // A bare ENQ first leads into WaZOO; the input is what the remote says then.
  line.Send("\x05");
  line.Send(std::string(reinterpret_cast<const char*>(data), size), 2000);
  HandshakeWork work{};
  work.calledAddress = orba::test::kCalled;
  orba::HandshakeLink link(line, clock, sink, work, nullptr);
  orba::RunHandshakeWorker(link);
  orba::FillResultFromHello(work.hello, &result);
  return 0;
}
