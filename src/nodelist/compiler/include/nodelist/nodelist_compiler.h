// Turning read nodelist entries into Version 7 records, the work of
// orba-nlc compile.  Qt-free.
//
// Down entries are left out.  A node that cannot be called directly (Pvt,
// Hold, or a phone of "-Unpublished-") is redirected to its coordinator
// (its hub, else the net's host; the boss for a point): its system name gets
// the prefix "-R-" and phone, baud rate, modem type and CM flag are the
// coordinator's, so mail for it travels to the system that holds it.
// Coordinator entries themselves are never redirected.  When the
// coordinator cannot be called either, the node keeps no phone and the call
// cost kCostUndialable.
//
// A node that takes raw EMSI over TCP (the IFC flag) and names its Internet
// host is called over TCP: its phone becomes "host:port" for the virtual
// modem, so it is called itself even with an unpublished phone or as Pvt
// (not when Hold), and CM or ICM mark it as online all day.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "fido/node_record.h"
#include "nodelist/nodelist_text.h"

namespace nlc {

// One row of the flag to modem-type table; the first row whose flag the
// node carries (without regard to case) gives its modem type.  The row
// "IFC" fits only the nodes called over TCP, so they can have a type of
// their own that a profile of the virtual modem serves.
struct TypeDef {
  std::string flag;
  uint8_t modemType;
};

// The port of raw EMSI over TCP unless the IFC flag names another.
inline constexpr uint16_t kIfcPort = 60179;

// The built-in table: "IFC" first, then the usual modem flags.
std::vector<TypeDef> DefaultTypeTable();
// Reads a table: "FLAG TYPE" rows separated by commas or line ends, ';'
// starts a comment.  Bad rows are reported and skipped.
std::vector<TypeDef> ReadTypeTable(std::string_view text, std::vector<Problem>* problems);

// One data record as written to "NODEX.DAT", with its two index keys.
struct CompiledRecord {
  FidoAddress address;  // point 0 for nodes
  int16_t hubNode;      // the hub a node belongs to (0 for none); a point's number
  uint16_t callCost;
  uint16_t nodeFlags;
  uint8_t modemType;
  uint8_t baudCode;
  std::string phone;
  std::string systemName;  // in base-40 characters
  std::string sysopName;
  std::string city;
  std::string sysopKey;  // "Surname, Given" with case kept
};

struct CompileCounts {
  uint32_t down = 0;        // left out
  uint32_t redirected = 0;  // sent to their coordinator
  uint32_t undialable = 0;  // no phone, not redirected
  uint32_t overTcp = 0;     // called over TCP themselves
  uint32_t otherInternet = 0;  // with Internet flags but not called over TCP: phone as listed
};

enum class TcpNodes {
  kCallOverTcp,  // as described above
  kAsListed,     // phones as the nodelist has them, as other compilers write them
};

// Compiles nodes (in nodelist order) and then points.
std::vector<CompiledRecord> CompileEntries(const std::vector<TextEntry>& nodes, const std::vector<TextEntry>& points,
                                           const std::vector<TypeDef>& types, CompileCounts* counts,
                                           TcpNodes tcp = TcpNodes::kCallOverTcp);

// The sysop key of a name: its last word, a comma and a blank, then the
// words before it ("Bob Satti" -> "Satti, Bob"); a single word as it is.
std::string SysopKey(std::string_view name);

// The phone as dialled: an Internet address written as a phone number
// ("000-65-218-223-109") becomes its dotted form; anything else stays.
std::string DialablePhone(std::string_view phone);

// What the virtual modem dials for a node with the IFC flag: "host:port"
// ("[address]:port" for IPv6).  The host is the flag's own (IFC:host or
// IFC:host:port), else that of INA:host, else the system name when it is a
// host name, else an address written as the phone; the port is the flag's
// (IFC:port) or kIfcPort.  Empty without IFC, without a host, or when the
// text would not fit a node record's phone.
std::string TcpPhone(const TextEntry& entry);

}  // namespace nlc
