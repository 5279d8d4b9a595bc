// The handshake worker: wake the remote, listen to what it sends, and run
// EMSI or WaZOO when it asks for one; report HS_FAILED (as a WaZOO end) when
// nothing is recognised within 30 s.
//
// Wake-up: a CR once a second until the remote sends anything.  Listening:
// the remote's lines are examined one by one; while the line is quiet we send
// CR and YOOHOO (0xF1) once a second.  The 30-s limit is looked at only while
// the line is quiet, so a remote that keeps talking holds the worker here.
#pragma once

#include "protocols/handshake_work.h"

namespace orba {

void RunHandshakeWorker(HandshakeLink& link);

}  // namespace orba
