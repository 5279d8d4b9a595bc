#include "protocols/emsi.h"

#include "config/config_store.h"
#include "platform/fixed_text.h"
#include "protocols/emsi_packet.h"

namespace orba {
namespace {

constexpr int kStopped = kHandshakeStopped;
constexpr int kMaxPackets = 6;          // attempts beyond this fail the phase
constexpr int64_t kPhaseMs = 60000;     // each phase
constexpr int64_t kResendMs = 20000;    // our packet again / EMSI_NAK again
constexpr int64_t kAckWaitMs = 20000;   // one wait for the remote's answer
constexpr int64_t kReplyWaitMs = 5000;  // one wait for the remote's packet

bool Contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

void SendControl(HandshakeLink& link, const char* name) { link.Write(EmsiControlSequence(name)); }

// Phase one: our EMSI_DAT until EMSI_ACK.  HS_OK when acknowledged.
int SendOwnPacket(HandshakeLink& link, const std::string& password) {
  SendControl(link, "EMSI_INQ");
  link.Status("Yeah, that's EMSI!");
  int attempts = 0;
  const int64_t t1 = link.NowMs();
  for (;;) {
    link.Status("Sending EMSI_DAT-packet");
    // Built afresh for every sending, from the configuration as it is now.
    std::string linkCodes = EmsiLinkCodes(link.comSettings(), gConfig.mail);
    link.Write(EmsiDatPacket(EmsiEscape(EmsiBody(password, linkCodes))));
    if (++attempts > kMaxPackets) return HS_FAILED;
    const int64_t t2 = link.NowMs();
    for (;;) {
      std::string answer = ReceiveEmsiSequence(link, kAckWaitMs);
      if (link.Stopped()) return kStopped;
      int64_t now = link.NowMs();
      if (now - t1 > kPhaseMs) return HS_FAILED;
      if (now - t2 > kResendMs) break;
      // EMSI_REQ: the remote has not seen our packet yet; it may still come.
      if (Contains(answer, "EMSI_REQ")) continue;
      if (Contains(answer, "EMSI_ACK")) return HS_OK;
      break;  // EMSI_NAK, anything else, or nothing: send again
    }
  }
}

// Phase two: the remote's EMSI_DAT, NAKed until it checks out.
int ReceiveRemotePacket(HandshakeLink& link, const std::string& password) {
  link.Status("Got ACK!");
  int attempts = 0;
  int64_t t1 = link.NowMs();
  const int64_t t2 = t1;
  for (;;) {
    if (++attempts > kMaxPackets) return HS_FAILED;
    if (attempts > 1) {
      SendControl(link, "EMSI_NAK");
      t1 = link.NowMs();
    }
    for (;;) {
      link.Status("Waiting for reply...");
      std::string text = ReceiveEmsiSequence(link, kReplyWaitMs);
      if (link.Stopped()) return kStopped;
      int64_t now = link.NowMs();
      if (now - t2 > kPhaseMs) return HS_FAILED;
      if (now - t1 > kResendMs) break;
      if (Contains(text, "EMSI_HBT")) {
        // The remote is busy and says it is alive: no NAK for a while.
        link.Status("Puuuh-Tup goes the heartbeat");
        t1 = now;
        continue;
      }
      if (!Contains(text, "EMSI_DAT")) continue;
      if (!CheckEmsiPacket(text)) {
        link.Status("Data was garbled!");
        break;
      }
      ReadEmsiFields(DecodeEmsiEscapes(text), &link.work());
      if (!password.empty() && !EqualIgnoringCase(FieldText(link.work().emsiPassword), password)) {
        return HS_BAD_PASSWORD;  // no EMSI_ACK for a remote that does not know the password
      }
      link.Status("Yuck! That's good data!");
      SendControl(link, "EMSI_ACK");
      SendControl(link, "EMSI_ACK");
      return HS_OK;
    }
  }
}

}  // namespace

std::string ReceiveEmsiSequence(HandshakeLink& link, int64_t limitMs) {
  static constexpr char kPrefix[] = "EMSI_";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  std::string text;
  const int64_t start = link.NowMs();
  for (;;) {
    int64_t left = limitMs - (link.NowMs() - start);
    if (left <= 0) return {};
    int byte = link.ReadByteWithin(left);
    if (link.Stopped()) return {};
    if (byte < 0) continue;
    char c = static_cast<char>(byte);
    if (text.size() < kPrefixLength) {
      if (c == kPrefix[text.size()]) {
        text += c;
      } else {
        text.clear();
      }
    } else if (c == '\r') {
      return text;
    } else if (text.size() < kEmsiSequenceBuffer - 1) {
      text += c;  // an overlong sequence keeps its start and fails its check
    }
  }
}

int RunEmsiExchange(HandshakeLink& link) {
  const std::string password = SessionPassword(link.work().calledAddress);
  int result = SendOwnPacket(link, password);
  if (result == HS_OK) result = ReceiveRemotePacket(link, password);
  if (result == kStopped) return result;
  link.EmsiDone(result);
  return result;
}

}  // namespace orba
