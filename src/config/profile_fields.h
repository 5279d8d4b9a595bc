// Inside the profile's text form (config/profile_text.h): for each record
// the name, kind, offset and width of every field, the sections that hold
// them, and each kind of value as text and back.  One table serves
// formatting and parsing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_store.h"

namespace profile_text {

enum class Kind {
  kAddress,
  kText,
  kU8,
  kHex8,  // a flag byte, two hex digits
  kU16,
  kS16,
  kU32,
  kS32,
  kAddressList,
  kPasswordList,
  kTextList,
  kS16List,
  kUnused,  // bytes without a meaning, shown only when not zero
};

struct Field {
  const char* name;
  Kind kind;
  size_t offset;
  size_t width;  // of one element
  size_t count;  // slots of a list, else 1
};

// One kind of section: a fixed record (one instance) or a table (entries
// counted from 1).
struct Section {
  const char* name;
  std::span<const Field> fields;
  bool table;
  size_t maxEntries;
  size_t (*count)(const ConfigStore&);
  const uint8_t* (*view)(const ConfigStore&, size_t index);
  uint8_t* (*edit)(ConfigStore&, size_t index);  // grows a table to hold `index`
};

// In the order of the text.
std::span<const Section> ProfileSections();

bool IsList(Kind kind);

// The values of one field of `record` as text: one for a scalar, one per
// slot shown for a list, none for unused bytes that are zero.
std::vector<std::string> FieldValues(const Field& f, const uint8_t* record);

// Parses `value` into the field (for a list, into slot `element`).  On
// failure says what is wrong in `message`.
[[nodiscard]] bool ParseFieldValue(const Field& f, std::string_view value, uint8_t* record, size_t element,
                                   std::string* message);

// Helpers shared with the section level.
std::string Hex(const uint8_t* at, size_t n);
[[nodiscard]] bool ParseHex(std::string_view text, std::vector<uint8_t>* bytes);
[[nodiscard]] bool ParseInteger(std::string_view text, long long low, long long high, long long* value);
std::string_view Trim(std::string_view s);

}  // namespace profile_text
