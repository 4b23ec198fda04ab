/*
 * Turns VDF attribute values into text and back: colours, lengths, booleans, style letters,
 * keywords, picture bytes, content ids and cell sizes. The functions share no mutable state, only
 * constant tables, so they can be called in any order. Number parsing funnels into a few strict
 * helpers that must consume their whole input, and the public readers add prefixes, units and
 * defaults around them. What a failed read leaves in the output differs: integers, booleans and
 * keywords keep the old value, while colours take the default and lengths, styles and picture
 * bodies are reset.
 */
#include "lib/text/vdfFormat.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "lib/text/textCharClasses.h"

namespace vd {
namespace {

using textchars::asciiEqualNoCase;
using textchars::hexDigitValue;
using textchars::isAsciiDigit;
using textchars::isAsciiWhitespace;

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

// Narrows the view without copying, so the result lives only as long as the caller's text. Text of
// nothing but white space gives an empty view.
std::string_view trim(std::string_view text) {
  while (!text.empty() && isAsciiWhitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiWhitespace(text.back())) text.remove_suffix(1);
  return text;
}

// One to eight hexadecimal digits as a 32-bit pattern.
bool readHex32(std::string_view digits, uint32_t& value) {
  // Eight digits fill 32 bits exactly; a ninth would shift the first one out unnoticed.
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t result = 0;
  for (char c : digits) {
    const int digit = hexDigitValue(c);
    if (digit < 0) return false;
    // "1F" gives 1, then 1 * 16 + 15 = 31.
    result = result << 4 | static_cast<uint32_t>(digit);
  }
  value = result;
  return true;
}

// A decimal number with an optional sign and "." or "," as the decimal point; at least one digit. Read as the
// nearest double (so "0.015625" is exactly 1/64), whatever the locale.
bool readDecimal(std::string_view text, double& value) {
  // The number is rebuilt because std::from_chars takes neither a leading "+" nor a decimal comma:
  // "+1,5" becomes "1.5".
  std::string number;
  number.reserve(text.size());
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') number.push_back('-');
    ++i;
  }
  bool digits = false;
  bool fraction = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (isAsciiDigit(c)) {
      digits = true;
      number.push_back(c);
    } else if ((c == '.' || c == ',') && !fraction) {
      fraction = true;
      number.push_back('.');
    } else {
      // Refuses a second decimal point, inner blanks and letters, so exponents and words such as
      // "inf" never reach the conversion.
      return false;
    }
  }
  if (!digits) return false;
  double result = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), result);
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(result)) return false;
  value = result;
  return true;
}

// Must be asked before a double is cast to int32_t, since an out-of-range cast is undefined. Both
// limits are exact as doubles, and a NaN fails the comparisons.
bool fitsInt32(double value) {
  return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// The keyword's place in its table becomes the enumeration value.
template <class Enum, size_t N>
bool readKeyword(std::string_view text, const std::array<const char*, N>& names, Enum& value) {
  for (size_t i = 0; i < N; ++i) {
    if (asciiEqualNoCase(text, names[i])) {
      value = static_cast<Enum>(i);
      return true;
    }
  }
  return false;
}

// The order must follow TVDFAlignment, because the position is cast to the enumeration and back.
constexpr std::array<const char*, 3> kAlignments = {"left", "right", "center"};
// Bound in the same way to the order of TVDFListType.
constexpr std::array<const char*, 7> kListTypes = {"bullet",     "unibullet",  "loweralpha", "upperalpha",
                                                   "lowerroman", "upperroman", "decimal"};
// The order here is the order in which letters are written. Letters must be lower case, as the
// reader lowers its input before comparing.
constexpr std::array<std::pair<char, uint8_t>, 6> kStyleLetters = {{{'b', vdfBold},
                                                                    {'i', vdfItalic},
                                                                    {'u', vdfUnderline},
                                                                    {'s', vdfStrikeOut},
                                                                    {'o', vdfOverline},
                                                                    {'c', vdfAllCaps}}};

}  // namespace

bool VDFReadInteger(std::string_view text, int32_t& value) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // Without this test "+-5" would read as -5 once the plus is gone, because std::from_chars
    // accepts a minus itself.
    if (text.starts_with('-')) return false;
  }
  int32_t result = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  // The end check refuses trailing characters, as in "12px"; a number beyond 32 bits arrives as an
  // error.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = result;
  return true;
}

std::string VDFColorToHTML(int32_t rgb) {
  const auto bits = static_cast<uint32_t>(rgb);
  std::string text = "#";
  // Red sits in the lowest byte and is written first: 0x336699 gives "#996633". Bits above the
  // third byte are dropped, so a system colour has to be resolved beforehand.
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t byte = bits >> shift & 0xFF;
    text.push_back(kHexLower[byte >> 4]);
    text.push_back(kHexLower[byte & 0xF]);
  }
  return text;
}

std::string VDFTableColorToString(int32_t color) {
  char digits[16];
  // Converted as unsigned so that a colour with the top bit set gives eight digits and no minus
  // sign. Eight digits at most always fit the buffer, which is why the error is ignored.
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(color), 16);
  (void)error;
  std::string text = "#";
  const auto length = static_cast<size_t>(end - digits);
  if (length < 6) text.append(6 - length, '0');
  text.append(digits, length);
  return text;
}

bool VDFReadColor(std::string_view text, int32_t& color, int32_t defaultColor) {
  // Set first, because the helpers leave their output alone on failure; every false return thus
  // keeps the default.
  color = defaultColor;
  uint32_t bits = 0;
  if (text.size() == 7 && text.front() == '#') {
    if (!readHex32(text.substr(1), bits)) return false;
    // Written as red, green, blue; held with red in the lowest byte.
    color = static_cast<int32_t>((bits >> 16 & 0xFF) | (bits & 0xFF00) | (bits & 0xFF) << 16);
    return true;
  }
  if (text.starts_with('$') || text.starts_with("0x") || text.starts_with("0X")) {
    if (!readHex32(text.substr(text.front() == '$' ? 1 : 2), bits)) return false;
    color = static_cast<int32_t>(bits);
    return true;
  }
  return VDFReadInteger(text, color);
}

bool VDFReadTableColor(std::string_view text, int32_t& color, int32_t defaultColor) {
  color = defaultColor;
  // "#" has to be caught before the fallback, which would swap the bytes of a six-digit form:
  // "#112233" is 0x112233 here.
  if (text.starts_with('#')) {
    uint32_t bits = 0;
    if (!readHex32(text.substr(1), bits)) return false;
    color = static_cast<int32_t>(bits);
    return true;
  }
  return VDFReadColor(text, color, defaultColor);
}

std::string VDFLengthToString(int32_t pixels, int32_t pixelsPerInch) {
  if (pixels == 0 || pixelsPerInch <= 0) return "0";
  char number[64];
  const double inches = static_cast<double>(pixels) / pixelsPerInch;
  // 48 pixels at 96 per inch give "0.5000". Four decimals are off by at most 0.00005 inch, so
  // below 10000 pixels per inch the reader rounds back to the same pixel count.
  const auto [end, error] = std::to_chars(number, number + sizeof number, inches, std::chars_format::fixed, 4);
  (void)error;
  return "\"" + std::string(number, end) + "in\"";
}

bool VDFReadLength(std::string_view text, int32_t pixelsPerInch, int32_t& pixels) {
  pixels = 0;
  if (pixelsPerInch <= 0) return false;
  bool bareNumberSeen = false;
  int32_t bareNumber = 0;
  while (true) {
    const size_t separator = text.find(';');
    const std::string_view part = trim(text.substr(0, separator));
    // Longer parts need a unit: "12" is a bare number, but "120" splits into "1" and the unknown
    // unit "20" and is passed over.
    if (part.size() > 2) {
      const std::string_view unit = part.substr(part.size() - 2);
      double number = 0;
      if (readDecimal(trim(part.substr(0, part.size() - 2)), number)) {
        double value = 0;
        bool known = true;
        if (unit == "in") {
          value = std::nearbyint(number * pixelsPerInch);
        } else if (unit == "mm") {
          // "10mm" at 96 pixels per inch is 37.8, rounded to 38.
          value = std::nearbyint(number / 25.4 * pixelsPerInch);
        } else if (unit == "cm") {
          value = std::nearbyint(number / 2.54 * pixelsPerInch);
        } else if (unit == "px") {
          value = std::trunc(number);
        } else {
          known = false;
        }
        // An unknown unit or a value too large does not end the read; the next part gets its turn.
        if (known && fitsInt32(value)) {
          pixels = static_cast<int32_t>(value);
          return true;
        }
      }
    } else if (int32_t whole = 0; VDFReadInteger(part, whole)) {
      // Only remembered, since a later part with a unit takes precedence: at 96 pixels per inch
      // "5;8;1in" gives 96, while "5;8" gives 8.
      bareNumberSeen = true;
      bareNumber = whole;
    }
    if (separator == std::string_view::npos) break;
    text.remove_prefix(separator + 1);
  }
  if (bareNumberSeen) pixels = bareNumber;
  return bareNumberSeen;
}

const char* VDFBooleanToString(bool value) { return value ? "yes" : "no"; }

bool VDFReadBoolean(std::string_view text, bool& value) {
  if (asciiEqualNoCase(text, "yes")) {
    value = true;
    return true;
  }
  if (asciiEqualNoCase(text, "no")) {
    value = false;
    return true;
  }
  return false;
}

std::string VDFFontStylesToString(uint8_t styles) {
  std::string text;
  for (const auto& [letter, style] : kStyleLetters) {
    // Bits without a letter in the table write nothing; 0x05 gives "bu".
    if ((styles & style) != 0) text.push_back(letter);
  }
  return text;
}

bool VDFReadFontStyles(std::string_view text, uint8_t& styles) {
  styles = 0;
  bool found = false;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& [letter, style] : kStyleLetters) {
      if (c != letter) continue;
      // Repeated letters change nothing: "BxIb" gives 0x03.
      styles |= style;
      found = true;
    }
  }
  return found;
}

// The value is used as an index unchecked, so it must be one of the enumeration's own.
const char* VDFAlignmentToString(TVDFAlignment alignment) { return kAlignments[static_cast<size_t>(alignment)]; }

bool VDFReadAlignment(std::string_view text, TVDFAlignment& alignment) {
  return readKeyword(text, kAlignments, alignment);
}

const char* VDFListTypeToString(TVDFListType type) { return kListTypes[static_cast<size_t>(type)]; }

bool VDFReadListType(std::string_view text, TVDFListType& type) { return readKeyword(text, kListTypes, type); }

std::string VDFPictureBodyToString(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Where char is signed, a byte from 0x80 up would otherwise give a negative table index.
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(kHexUpper[byte >> 4]);
    text.push_back(kHexUpper[byte & 0xF]);
  }
  return text;
}

bool VDFReadPictureBody(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.empty() || text.size() % 2 != 0) return false;
  // Decoded into a local string, so a bad digit halfway leaves the caller with no bytes instead of
  // a partial picture.
  std::string result(text.size() / 2, '\0');
  for (size_t i = 0; i < result.size(); ++i) {
    const int high = hexDigitValue(text[2 * i]);
    const int low = hexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    result[i] = static_cast<char>(high << 4 | low);
  }
  bytes = std::move(result);
  return true;
}

std::string NormalizeCID(std::string_view text) {
  // Makes a repeated call harmless. "CID:x" does not match and becomes "cid:CID:x".
  if (text.starts_with("cid:")) return std::string(text);
  return "cid:" + std::string(text);
}

std::string VDFCellSizeToString(int32_t size) {
  if (size >= 0) return std::to_string(size);
  // Widened before negating, because the smallest 32-bit value has no positive counterpart in 32
  // bits.
  return std::to_string(-int64_t{size}) + "%";
}

int32_t VDFReadCellSize(std::string_view text) {
  const bool percent = text.ends_with('%');
  if (percent) text.remove_suffix(1);
  int32_t value = 0;
  if (!VDFReadInteger(text, value)) return 0;
  if (!percent) return value;
  // The same limit applies on reading: "-2147483648%" cannot be negated and gives 0.
  return value == std::numeric_limits<int32_t>::min() ? 0 : -value;
}

}  // namespace vd
