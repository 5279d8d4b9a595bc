// Our side of the demo: a FidoNet system 2:240/5 in a folder of its own,
// set up as a new user would with the settings notebook's first values (a
// virtual-modem port and a modem profile that fits it), a nodelist that
// lists the answering system as a node on the Internet, and two netmails
// to it (one with a file attached) with a route file that sends them there.
// Every path of the profile is relative: Orba runs in the folder.
#pragma once

#include <cstdint>
#include <string>

#include "fido/address.h"

namespace demo {

inline constexpr FidoAddress kOurAddress{2, 240, 5, 0};
inline constexpr FidoAddress kNodeAddress{2, 5020, 999, 0};
// The session password both sides know.
inline constexpr const char* kPassword = "Secret";
// The file the netmail attaches, in `dir`.
inline constexpr const char* kAttachedFile = "out/DEMO.TXT";

// Writes the profile ORBA.INI, the text nodelist (the node at
// 127.0.0.1:`nodePort`), the netmail, the route file and the attached file
// into `dir`, which must exist and be empty.  False, with the reason in
// `error`, when a file cannot be written.
bool WriteOurSide(const std::string& dir, uint16_t nodePort, std::string* error);

// The text nodelist that WriteOurSide writes, in `dir`; compiled with
// orba-nlc into dir/nodelist/.
std::string NodelistText(const std::string& dir);

}  // namespace demo
