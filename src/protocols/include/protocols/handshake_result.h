// Turns what the remote told into the session's HandshakeResult after a
// successful handshake.  Qt-free; the inputs come from the remote, so every
// field is bounded by its width, and its texts are taken as OneLineText
// (platform/fixed_text.h): they are shown and logged.
#pragma once

#include "fido/session_records.h"
#include "protocols/handshake_work.h"

namespace orba {

// EMSI: the IDENT fields, mailer name and version, ZedZap from the
// compatibility codes, and the address list (split at blanks; the first is
// the main address, up to 19 more become remoteAkas, ended by a net of 0;
// further addresses are dropped).
void FillResultFromEmsi(const HandshakeWork& work, HandshakeResult* result);
// WaZOO: address, product code and revision, names, ZedZip/ZedZap from the
// remote's Hello packet.  remoteAkas, city, phone, flags and baud are left
// as they are.
void FillResultFromHello(const HelloPacket& hello, HandshakeResult* result);

}  // namespace orba
