// The debug trace of a handshake without its session passwords: in both
// directions the password field of every EMSI_DAT packet and the password
// bytes of every Hello packet become '*', one for one, in the trace only.
// The handshake puts it over its line while it runs.
//
// The records come in any pieces (the EMSI reader takes one byte at a time,
// a Hello packet goes out as its header byte and then the 128 bytes); each
// direction keeps its own place in its stream.
#pragma once

#include <cstdint>

#include "ports/line.h"

namespace orba {

class HandshakeTraceMask final : public TraceMask {
 public:
  void Mask(char direction, char* bytes, uint32_t count) override;

 private:
  enum class Where : uint8_t {
    kSeeking,         // between packets
    kEmsiFields,      // after "EMSI_DAT", before the password field
    kEmsiPassword,    // inside the password field
    kEmsiAfterClose,  // a '}' in the password field: its end if a '{' follows
    kHello,           // inside a Hello packet
  };
  struct Stream {
    Where where = Where::kSeeking;
    uint8_t matched = 0;  // characters of "EMSI_DAT" seen
    uint8_t fields = 0;   // fields of the EMSI_DAT opened so far
    bool inField = false;
    uint8_t helloOffset = 0;
  };
  static void MaskStream(Stream& stream, char* bytes, uint32_t count);

  Stream written_;
  Stream read_;
};

}  // namespace orba
