// Text conversions shared by the settings pages: how numbers, flag bytes and
// addresses are shown in entry fields and read back, and the sorted lists
// that list and combination boxes hold.  Qt-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"

namespace orba::settings {

// Reads "zone:net/node.point" the way the fields are read back: each of the
// four numbers replaces its field as long as the text gives it, in order; the
// first part that is missing or malformed ends the reading and leaves that
// field and every later one as they were.  Returns how many were read.
int ScanAddress(std::string_view text, FidoAddress* address);

// The text form of an address in the lists: always "%d:%d/%d.%d".
std::string AddressText(const FidoAddress& a);

// A typed address parsed with `defaults` for what it leaves out, in its list
// form.  nullopt when the text holds no address: empty, blanks only, no
// number and no "*", or characters an address does not have (letters).
std::optional<std::string> NormalizeAddress(std::string_view typed, FidoAddress defaults);

// Unsigned 16-bit numbers in entry fields.  An empty or non-numeric text
// reads as 0, a larger number as 65535 (the fields refuse both while typing).
std::string UnsignedText(uint16_t value);
uint16_t ReadUnsigned(std::string_view text);
// An unsigned decimal number, blanks around it allowed; nullopt otherwise.
std::optional<uint32_t> ParseDecimal(std::string_view text);

// A flag byte as two lower-case hexadecimal digits, and read back as a
// hexadecimal number of which the low byte counts (an empty text is 0).
std::string HexByteText(uint8_t value);
uint8_t ReadHexByte(std::string_view text);

// `text` cut to at most `limit` bytes, never inside a UTF-8 sequence.
std::string Cut(std::string_view text, size_t limit);

// Sorted lists, as the boxes keep them: ascending by byte value, so "10"
// comes before "9".  An equal item goes after those already there.
void InsertAscending(std::vector<std::string>* list, std::string item);
// Index of the first item equal to `text` (with case), or -1.
int FindExact(const std::vector<std::string>& list, std::string_view text);
// Index of the first item equal to `text` without regard to case, or -1.
int FindAnyCase(const std::vector<std::string>& list, std::string_view text);

}  // namespace orba::settings
