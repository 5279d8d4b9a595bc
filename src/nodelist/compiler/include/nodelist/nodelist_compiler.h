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
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "nodelist/nodelist_text.h"

namespace nlc {

// One row of the flag to modem-type table; the first row whose flag the
// node carries (without regard to case) gives its modem type.
struct TypeDef {
  std::string flag;
  uint8_t modemType;
};

// The built-in table.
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
};

// Compiles nodes (in nodelist order) and then points.
std::vector<CompiledRecord> CompileEntries(const std::vector<TextEntry>& nodes, const std::vector<TextEntry>& points,
                                           const std::vector<TypeDef>& types, CompileCounts* counts);

// The sysop key of a name: its last word, a comma and a blank, then the
// words before it ("Bob Satti" -> "Satti, Bob"); a single word as it is.
std::string SysopKey(std::string_view name);

// The phone as dialled: an Internet address written as a phone number
// ("000-65-218-223-109") becomes its dotted form; anything else stays.
std::string DialablePhone(std::string_view phone);

}  // namespace nlc
