// The EMSI exchange of the calling side: send our EMSI_DAT until the remote
// acknowledges it, then take the remote's EMSI_DAT, check and decode it into
// the HandshakeWork, and acknowledge it.
//
// Runs on the handshake worker after the remote has sent EMSI_REQ.  Ends by
// reporting EmsiDone with HS_OK, HS_FAILED or HS_BAD_PASSWORD and returns the
// same code; a stopped worker reports nothing and gets kHandshakeStopped.
#pragma once

#include <string>

#include "protocols/handshake_work.h"

namespace orba {

int RunEmsiExchange(HandshakeLink& link);

// One received control sequence or packet: from "EMSI_" up to (not with) the
// CR, or empty when `limitMs` ran out.  Bytes before a complete "EMSI_" are
// dropped; a byte that breaks the prefix starts the match afresh.
std::string ReceiveEmsiSequence(HandshakeLink& link, int64_t limitMs);

}  // namespace orba
