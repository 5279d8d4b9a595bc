/*
 * Exchanges hello packets with the remote in cycles until one succeeds, the password is wrong, the
 * remote falls silent or the worker is stopped. Exchange drives the cycle, SendOwnHello delivers
 * our packet and FetchRemoteHello collects the other one. Both use the single packet in
 * link.work().hello, so the remote's overwrites ours and is what remains there after HS_OK.
 * Stopped() is asked before a time-out is acted on, so that a stop is not mistaken for a silent
 * remote.
 */
#include "protocols/yoohoo.h"

#include <string>

namespace orba {
namespace {

constexpr int kMaxRetries = 10;
constexpr int64_t kOwnAckMs = 30000;
constexpr int64_t kHeaderMs = 10000;
constexpr int64_t kPacketMs = 30000;
constexpr int64_t kCrcByteMs = 5000;
constexpr int64_t kYooHooMs = 5000;
constexpr int64_t kEnqMs = 3000;

// Exchange answers kFailed with a new cycle but returns at once on kStopped, so the two must stay
// distinct.
enum class Fetch { kOk, kFailed, kStopped };

// Our packet, again for as long as the remote asks for it.  False when the
// worker was stopped.
bool SendOwnHello(HandshakeLink& link, const std::string& password) {
  HelloPacket& hello = link.work().hello;
  for (;;) {
    // Built anew for every sending, because an earlier fetch may have left the remote's packet in
    // this buffer.
    BuildHello(password, &hello);
    link.Status("Sending Hello-packet");
    link.WriteByte(kHelloHeader);
    link.Write(std::string_view(reinterpret_cast<const char*>(&hello), sizeof hello));
    // What the remote sent before it saw the packet (ENQs of its own) is
    // stale now.
    link.line().FlushInput();
    // Covers the packet without the header byte, and goes out high byte first: 0x1234 is sent as
    // 0x12, 0x34.
    uint16_t crc = HelloCrc(hello);
    link.WriteByte(static_cast<uint8_t>(crc >> 8));
    link.WriteByte(static_cast<uint8_t>(crc & 0xFF));
    // Setting answered leaves only this inner loop, and the outer one then repeats the packet. An
    // ACK or silence returns instead, and any other byte starts a new 30-second wait.
    for (bool answered = false; !answered;) {
      int byte = link.ReadByteWithin(kOwnAckMs);
      if (link.Stopped()) return false;
      if (byte < 0) {
        // No answer is not an error: go on as if it had been taken.
        link.Status("Timeout");
        return true;
      }
      if (byte == kAck) {
        link.Status("ACK!");
        return true;
      }
      if (byte == kHelloAgain) {
        link.Status("?");
        answered = true;
      } else if (byte == kEnq) {
        link.Status("ENQ? Out of sync?");
        answered = true;
      } else {
        link.Status("debris...");
      }
    }
  }
}

// The remote's packet into `hello`, asked for with ENQ and checked by CRC.
Fetch FetchRemoteHello(HandshakeLink& link) {
  enum class Step { kSendEnq, kAwaitHeader, kReadPacket, kAskAgain };
  HelloPacket& hello = link.work().hello;
  // Time-outs and damaged packets share this count, which starts at zero for each call; the tenth
  // failure ends the fetch.
  int retries = 0;
  Step step = Step::kSendEnq;
  for (;;) {
    if (link.Stopped()) return Fetch::kStopped;
    switch (step) {
      case Step::kSendEnq:
        link.Status("Sending ENQ...");
        link.WriteByte(kEnq);
        step = Step::kAwaitHeader;
        break;

      case Step::kAwaitHeader: {
        int byte = link.ReadByteWithin(kHeaderMs);
        if (link.Stopped()) return Fetch::kStopped;
        if (byte < 0) {
          link.Status("Timeout!");
          link.Status("Retry++");
          if (++retries >= kMaxRetries) {
            link.Status("Retry-count expired");
            return Fetch::kFailed;
          }
          step = Step::kSendEnq;
        } else if (byte == kHelloHeader) {
          link.Status("Header received!");
          step = Step::kReadPacket;
        } else if (byte == kYooHoo) {
          // The remote is still announcing itself: ask again, no retry used.
          link.Status("YooHoo? Resync!");
          step = Step::kSendEnq;
        }
        break;
      }

      case Step::kReadPacket: {
        // A packet that does not arrive whole fails the fetch without using the retries, and
        // Exchange starts over.
        if (!link.ReadExactWithin(&hello, sizeof hello, kPacketMs)) {
          return link.Stopped() ? Fetch::kStopped : Fetch::kFailed;
        }
        link.Status("Got Hello-packet!");
        int high = link.ReadByteWithin(kCrcByteMs);
        // Without a high byte the low one is not waited for, so the test of low below covers both
        // time-outs.
        int low = high < 0 ? -1 : link.ReadByteWithin(kCrcByteMs);
        if (link.Stopped()) return Fetch::kStopped;
        if (low < 0) {
          link.Status("Timeout");
          step = Step::kAskAgain;
        } else if (((high << 8) | low) == HelloCrc(hello)) {
          link.Status("CRC ok!");
          // Flushed before the ACK goes out, so that nothing the remote sends in reply to it is
          // thrown away.
          link.line().FlushInput();
          link.WriteByte(kAck);
          link.WriteByte(kYooHoo);
          return Fetch::kOk;
        } else {
          link.Status("CRC wrong!");
          step = Step::kAskAgain;
        }
        break;
      }

      // The request itself makes the remote repeat header and packet, as SendOwnHello does, so the
      // next step waits for the header and sends no ENQ.
      case Step::kAskAgain:
        link.WriteByte(kHelloAgain);
        if (++retries >= kMaxRetries) {
          link.Status("Retry-count expired");
          return Fetch::kFailed;
        }
        link.Status("Try again");
        step = Step::kAwaitHeader;
        break;
    }
  }
}

// Cycles of: our packet, the remote's YooHoo, the remote's packet.
int Exchange(HandshakeLink& link) {
  enum class Step { kSendOwn, kAwaitYooHoo, kRestart };
  // Cut to the packet field's width, so that the password sent and the one compared are the same
  // bytes.
  const std::string password = SessionPassword(link.work().calledAddress).substr(0, sizeof HelloPacket::password);
  Step step = Step::kSendOwn;
  for (;;) {
    switch (step) {
      case Step::kSendOwn:
        if (!SendOwnHello(link, password)) return kHandshakeStopped;
        step = Step::kAwaitYooHoo;
        break;

      case Step::kAwaitYooHoo: {
        int byte = link.ReadByteWithin(kYooHooMs);
        if (link.Stopped()) return kHandshakeStopped;
        if (byte < 0) {
          link.Status("Timeout! Start from beginning");
          step = Step::kRestart;
        } else if (byte == kYooHoo) {
          link.Status("YooHoo/2U2");
          Fetch fetched = FetchRemoteHello(link);
          if (fetched == Fetch::kStopped) return kHandshakeStopped;
          if (fetched == Fetch::kOk) {
            // With no password for the called node the remote's is not examined.
            if (!password.empty() && !HelloPasswordMatches(link.work().hello, password)) return HS_BAD_PASSWORD;
            link.Status("End of WaZOO");
            return HS_OK;
          }
          step = Step::kRestart;
        } else {
          link.Status("Garbage! Start from beginning");
          step = Step::kRestart;
        }
        break;
      }

      // Announces us again and skips input until an ENQ comes. Each skipped byte renews the
      // 3-second wait; silence for that long is the one way to HS_NO_ANSWER.
      case Step::kRestart: {
        link.Status("YooHoo");
        link.WriteByte(kYooHoo);
        int byte;
        do {
          byte = link.ReadByteWithin(kEnqMs);
          if (link.Stopped()) return kHandshakeStopped;
        } while (byte >= 0 && byte != kEnq);
        if (byte < 0) {
          link.Status("End of WaZOO");
          return HS_NO_ANSWER;
        }
        link.Status("Remote seems interested!");
        step = Step::kSendOwn;
        break;
      }
    }
  }
}

}  // namespace

// A stopped exchange returns its result without calling WazooDone; every other result is reported
// there first.
int RunWazooExchange(HandshakeLink& link) {
  int result = Exchange(link);
  if (result != kHandshakeStopped) link.WazooDone(result);
  return result;
}

}  // namespace orba
