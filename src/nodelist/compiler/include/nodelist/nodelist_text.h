// Reading FidoNet text nodelists and point lists, the input of orba-nlc.
// Qt-free.  The text is outside input: every line that cannot be read is
// reported with its number and skipped, and reading goes on.
//
// Nodelist lines: "keyword,number,system,city,sysop,phone,baud,flags..."
// with the keywords Zone, Region, Host, Hub, Pvt, Hold, Down or none.  A
// Zone line starts a zone (and its net of the same number), Region and Host
// start a net, Hub starts a hub within the net; every node belongs to the
// latest hub of its net.  Point lists: "Boss,zone:net/node" names the node
// whose points follow as "Point,number,..." (or no keyword), Pvt, Hold or
// Down lines.  Lines starting with ';' are comments; lines end in CR LF or
// LF; a ^Z ends the text.  Underscores in the texts read as blanks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"

namespace nlc {

enum class EntryKind : uint8_t {
  kZone,
  kRegion,
  kHost,
  kHub,
  kPvt,
  kHold,
  kDown,
  kNode,
  kPoint,
};

struct TextEntry {
  EntryKind kind;
  FidoAddress address;  // the point is set for points
  int16_t hub;          // the hub the node belongs to (a Hub's own number), -1 for none
  std::string systemName;
  std::string city;
  std::string sysopName;
  std::string phone;
  uint32_t baud;
  std::vector<std::string> flags;
  int line;
};

struct Problem {
  int line;
  std::string message;
};

// Appends the entries of a nodelist.  `zone` is the zone of lines before
// the first Zone line (a net segment); 0 reports such lines instead.
void ReadNodelist(std::string_view text, int zone, std::vector<TextEntry>* entries, std::vector<Problem>* problems);

// Appends the entries of a point list.
void ReadPointList(std::string_view text, std::vector<TextEntry>* entries, std::vector<Problem>* problems);

}  // namespace nlc
