// The WaZOO exchange of the calling side: send our Hello packet until the
// remote takes it, wait for the remote's YooHoo, fetch and check its Hello
// packet into HandshakeWork::hello.  A failed cycle starts again with a
// YooHoo; there is no overall time limit (the carrier watch ends it).
//
// Runs on the handshake worker after the remote has answered with ENQ.  Ends
// by reporting WazooDone with HS_OK, HS_NO_ANSWER or HS_BAD_PASSWORD and
// returns the same code (kHandshakeStopped, with no report, when stopped).
#pragma once

#include "protocols/handshake_work.h"

namespace orba {

int RunWazooExchange(HandshakeLink& link);

}  // namespace orba
