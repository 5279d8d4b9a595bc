// Fixed-width text fields: zero-terminated within their width.  The one way
// to put a text into such a field.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace orba {

// Copies `text` into `field` of `width` bytes, cut so that the terminator
// fits.  Bytes after the terminator are left as they are.
inline void CopyText(char* field, size_t width, std::string_view text) {
  if (width == 0) return;
  // copy(), not memcpy: an empty view may have a null data() pointer.
  field[text.copy(field, width - 1)] = '\0';
}

template <size_t N>
inline void CopyText(char (&field)[N], std::string_view text) {
  CopyText(field, N, text);
}

// Formats into `field` of `width` bytes like snprintf, cut so that the
// terminator fits: for a field whose width is the limit of what it holds (a
// status line, a box text), or one sized for the longest text the format
// can give.  Where a cut text would be wrong, call snprintf and test what it
// returns.
inline void FormatTextV(char* field, size_t width, const char* format, va_list args) {
  (void)std::vsnprintf(field, width, format, args);
}

__attribute__((format(printf, 3, 4))) inline void FormatText(char* field, size_t width, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatTextV(field, width, format, args);
  va_end(args);
}

template <size_t N>
__attribute__((format(printf, 2, 3))) inline void FormatText(char (&field)[N], const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatTextV(field, N, format, args);
  va_end(args);
}

// The text of a field: up to its terminator, never beyond its width.
inline std::string_view FieldText(const char* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  return std::string_view(field, n);
}

template <size_t N>
inline std::string_view FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}

// A control character: below 0x20, or DEL.
inline bool IsControlChar(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Text from outside (a remote's names) as it is shown and logged: every
// control character becomes '_', so the text stays on its one line and
// cannot steer the terminal that shows it.  Bytes from 0x80 up are kept:
// they are the letters of old code pages.
inline std::string OneLineText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (IsControlChar(static_cast<unsigned char>(c))) c = '_';
  return shown;
}

}  // namespace orba
