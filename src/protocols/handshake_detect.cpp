#include "protocols/handshake_detect.h"

#include <string>

#include "protocols/emsi.h"
#include "protocols/yoohoo.h"
#include "protocols/yoohoo_packet.h"

namespace orba {
namespace {

constexpr int64_t kDetectMs = 30000;
constexpr int kPauseMs = 1000;
constexpr size_t kLineReads = 100;
// How long a line may pause between two bytes before it counts as ended.
constexpr int64_t kLineQuietMs = 100;
constexpr char kCr = '\r';

struct RemoteLine {
  std::string text;
  bool ended = false;  // by a CR
  bool quiet = false;  // the remote stopped sending before a CR
};

// Up to 100 bytes, ending at a CR (not stored) or when the line goes quiet.
RemoteLine ReadRemoteLine(HandshakeLink& link) {
  RemoteLine line;
  for (size_t reads = 0; reads < kLineReads; ++reads) {
    int byte = link.ReadByteWithin(kLineQuietMs);
    if (byte < 0) {
      line.quiet = true;
      break;
    }
    if (byte == kCr) {
      line.ended = true;
      break;
    }
    line.text += static_cast<char>(byte);
  }
  return line;
}

enum class Heard { kNothing, kEmsi, kWazoo };

// What a line asks for.  A whole line (ended by CR) that asks for EMSI wins
// over an ENQ in it; other whole lines are shown.  A line that the remote
// left unfinished is looked at only for ENQ, because the YooHoo answer to
// our 0xF1 is a bare ENQ with no CR after it.  A run of 100 bytes without a
// CR is noise and is dropped.
Heard Examine(HandshakeLink& link, const RemoteLine& line) {
  bool enq = line.text.find(static_cast<char>(kEnq)) != std::string::npos;
  if (line.ended) {
    if (line.text.find("**EMSI_REQA77E") != std::string::npos) return Heard::kEmsi;
    if (enq) return Heard::kWazoo;
    if (!line.text.empty()) link.Status(line.text.c_str());
  } else if (line.quiet && enq) {
    return Heard::kWazoo;
  }
  return Heard::kNothing;
}

}  // namespace

void RunHandshakeWorker(HandshakeLink& link) {
  Line& line = link.line();
  const int64_t t0 = link.NowMs();
  auto elapsed = [&] { return link.NowMs() - t0; };

  // Wake-up.
  do {
    link.Status("Beep!");
    link.WriteByte(kCr);
    if (!link.SleepMs(kPauseMs)) return;
  } while (line.RxCount() == 0 && elapsed() < kDetectMs);

  // Listening.
  while (elapsed() < kDetectMs) {
    if (link.Stopped()) return;
    if (line.RxCount() > 0) {
      RemoteLine remote = ReadRemoteLine(link);
      if (link.Stopped()) return;
      switch (Examine(link, remote)) {
        case Heard::kEmsi:
          link.Status("EMSI detected");
          RunEmsiExchange(link);
          return;
        case Heard::kWazoo:
          link.Status("WaZOO detected");
          RunWazooExchange(link);
          return;
        case Heard::kNothing:
          break;
      }
      continue;
    }
    link.Status("*ping*");
    link.WriteByte(kCr);
    link.WriteByte(kYooHoo);
    if (!link.SleepMs(kPauseMs)) return;
  }

  link.Status("Handshake timeout");
  link.WazooDone(HS_FAILED);
}

}  // namespace orba
