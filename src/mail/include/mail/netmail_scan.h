// The netmail scan: reads the route file once, then every stored message of
// the netmail folder, decides for each whether it goes out and to which next
// hop, and hands it to the packet builder.  Messages are never changed here
// (only their attribute "user.ORBA.INFO" gets the time of the scan); the
// clean-up marks them once a session has delivered them.
//
// Every message's fate is logged: "Msg N to ADDRESS" when packed, a line
// saying why for one left unsent, and a closing count for the folder.
// Main thread only (the session list is reached through the hooks).
#pragma once

#include <string_view>

#include "fido/address.h"
#include "mail/packet_builder.h"
#include "mail/stored_message.h"

// 1 when the scan ran to its end, 0 when it stopped early: the route file
// cannot be read (ErrorBox "Cannot open routefile"), or the folder or a
// message file cannot be opened (ErrorBox "Cannot open netmail %s"), for
// example while an editor holds it locked.
[[nodiscard]] int ScanNetmail(const MailHooks& hooks);

// What the scan decides for one message.
enum class MessageFate {
  kSend,         // to nextHop
  kAlreadySent,  // Sent set
  kHeld,         // HoldForPickup set
  kForUs,        // addressed to an own address
  kNotAccepted,  // origin neither own nor in ACCEPT-FROM
  kRoutedToUs,   // a routing line names an own address as the next hop
  kNotInSendTo,  // the next hop is not in SEND-TO: the message stays in the folder
};

struct MessageRouting {
  MessageFate fate;
  FidoAddress destination;  // from the header and the kludges
  FidoAddress origin;
  FidoAddress nextHop;      // after ROUTE-FILES / ROUTE-TO, without the point unless points are dialled
};

// Decides a message's fate from the route file's text.
MessageRouting RouteMessage(std::string_view routeText, const StoredMessage& message);

// 1 when the address matches (wildcards count) the own main address or one
// of the AKAs, else 0.
int IsOwnAddress(const FidoAddress& address);

// The name of the extended attribute written to every scanned message.
inline constexpr const char* kScanAttributeName = "user.ORBA.INFO";
