// The ASCII character classes that the HTML, CSS and VDF readers and writers of this folder share: these
// formats define their white space, digits, letters and quotes in ASCII terms, whatever the text's encoding.
// Internal to lib/text; a file takes the names it uses with using-declarations.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vd::textchars {

inline constexpr size_t npos = std::u16string_view::npos;

// Space, tab, line feed, carriage return and form feed: the white space of HTML, CSS and VDF.
inline bool isAsciiWhitespace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
inline bool isAsciiWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

inline bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

inline bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

inline bool isAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

inline bool isQuoteChar(char16_t c) { return c == u'"' || c == u'\''; }

inline char16_t toLowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The value of a hexadecimal digit; -1 for any other character.
inline int hexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The name at the index of a name table; "" outside it.
template <size_t N>
const char* nameAt(const std::array<const char*, N>& names, int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? names[static_cast<size_t>(index)] : "";
}

}  // namespace vd::textchars
