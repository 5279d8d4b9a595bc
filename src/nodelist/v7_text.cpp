/*
 * Converts between plain and base-40 text, the first of three characters weighing most in its
 * word, and computes the check word of a control block.
 */
#include "nodelist/v7_format.h"

namespace v7 {

uint16_t ControlParity(const ControlBlock& c) {
  const auto* words = reinterpret_cast<const uint8_t*>(&c);
  uint16_t parity = 0;
  for (size_t i = 0; i < offsetof(ControlBlock, parity); i += 2)
    parity ^= static_cast<uint16_t>(words[i] | (words[i + 1] << 8));
  return parity;
}

std::string UnpackText(const uint8_t* packed, size_t length, uint8_t nextByte) {
  std::string text;
  text.reserve((length + 1) / 2 * 3);
  for (size_t i = 0; i < length; i += 2) {
    unsigned w = packed[i] | ((i + 1 < length ? packed[i + 1] : nextByte) << 8);
    char chars[3];
    // The remainders come out last character first, so the triple is filled from its end.
    for (int k = 2; k >= 0; --k) {
      unsigned v = w % 40;
      chars[k] = v < 39 ? kBase40[v] : ' ';
      w /= 40;
    }
    text.append(chars, 3);
  }
  return text;
}

char Base40Character(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c == '`') return '\'';
  for (size_t i = 1; i < sizeof(kBase40) - 1; ++i)
    if (kBase40[i] == c) return c;
  return ' ';
}

void PackText(std::string_view text, std::string* out) {
  auto value = [&](size_t i) -> unsigned {
    if (i >= text.size()) return 0;
    // Lower-case letters are not in the table and would become blanks, so callers pass text
    // through Base40Character first.
    for (unsigned v = 0; v < 39; ++v)
      if (kBase40[v] == text[i]) return v;
    return 0;
  };
  for (size_t i = 0; i < text.size(); i += 3) {
    // "CAT" has the values 10, 2 and 7: 16000 + 80 + 7 = 16087, stored as D7 3E. The largest sum,
    // 62358, still fits 16 bits.
    unsigned w = value(i) * 1600 + value(i + 1) * 40 + value(i + 2);
    out->push_back(static_cast<char>(w & 0xFF));
    out->push_back(static_cast<char>(w >> 8));
  }
}

}  // namespace v7
