// The ASCII character classes that the HTML, CSS and VDF readers and writers of this folder share: these
// formats define their white space, digits, letters, quotes and letter case in ASCII terms, whatever the
// text's encoding.
// Internal to lib/text; a file takes the names it uses with using-declarations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace vd::textchars {

inline constexpr size_t npos = std::u16string_view::npos;

// Space, tab, line feed, carriage return and form feed: the white space of HTML, CSS and VDF.
inline bool isAsciiWhitespace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
inline bool isAsciiWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

inline bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

inline bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline bool isAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

inline bool isQuoteChar(char16_t c) { return c == u'"' || c == u'\''; }
inline bool isQuoteChar(char c) { return c == '"' || c == '\''; }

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

// The value of a decimal digit, or with `hex` of a hexadecimal one as well; -1 for any other character.
inline int digitValue(char16_t c, bool hex) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  return hex ? hexDigitValue(c) : -1;
}

// Equality of a text with a name, the ASCII letters of both taken in either case; every other character
// (a byte of the name by its unsigned value) must match exactly.
template <class Char>
bool asciiEqualNoCase(std::basic_string_view<Char> text, std::string_view name) {
  if (text.size() != name.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(text[i]));
    auto n = static_cast<uint32_t>(static_cast<unsigned char>(name[i]));
    if (c >= 'A' && c <= 'Z') c += 32;
    if (n >= 'A' && n <= 'Z') n += 32;
    if (c != n) return false;
  }
  return true;
}
// The same for 8-bit texts held in any string type.
inline bool asciiEqualNoCase(std::string_view a, std::string_view b) { return asciiEqualNoCase<char>(a, b); }

// The name at the index of a name table; "" outside it.
template <size_t N>
const char* nameAt(const std::array<const char*, N>& names, int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? names[static_cast<size_t>(index)] : "";
}

}  // namespace vd::textchars
