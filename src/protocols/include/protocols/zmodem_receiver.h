// The Zmodem receiver: invites the remote sender with ZRINIT, takes each
// offered file into the inbound folder (anew, resumed, skipped, or under a
// new name), writes the data with the sender's file date, reports each
// completed file and ends when the remote sends ZFIN.
//
// Runs on one worker thread and uses the area's file, lastFile and input
// ring (its 8192-byte buffer must be allocated).  Ends with sink.Done: 100
// when the sender ended the batch with ZFIN, 101 when it broke off, 102 when
// it broke off because the line dropped; or returns without it when the
// worker is asked to stop (a file being received then stays open in
// area.file and keeps what was written).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocols/zmodem_transfer.h"

namespace orba {

// What a ZFILE subpacket offers: "name\0size mtime..." with the size in
// decimal and the date in octal seconds since 1970.
struct FileOffer {
  std::string name;  // as sent, up to the first zero byte
  int64_t size;      // 0 when absent (or negative)
  int64_t mtime;     // `now` when absent
  bool sizeKnown = false;
};
FileOffer ParseFileOffer(const uint8_t* data, size_t length, int64_t now);

// The name an offered name is stored under: its last component (after the
// last '/', '\' or ':'), in upper case, control characters as '_', at most
// `maxLength` bytes; empty, "." and ".." become "NONAME".  The result never
// names anything outside the folder it is appended to.
std::string InboundName(std::string_view offered, size_t maxLength);

// `inbound` is the folder, ending in '/'; names are appended to it.
BatchEnd RunZmodemReceiver(Line& line, TransferArea& area, const std::string& inbound, Clock& clock,
                       TransferSink& sink);

}  // namespace orba
