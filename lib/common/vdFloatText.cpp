/*
 * Converts floats to text and back, with parsePlain as the one reader behind both directions.
 * FloatToText tries growing precisions and checks each result with parsePlain, while DoubleToText
 * relies on the shortest form of std::to_chars. Both writers work with a point and swap in the
 * wanted separator at the end; TextToFloat swaps it back before parsing.
 */
#include "lib/common/vdFloatText.h"

#include <unicode/unum.h>

#include <cmath>
#include <cstdlib>
#include <charconv>
#include <locale.h>

#include "lib/common/vdLocaleInfo.h"

namespace vd {
namespace {

// A decimal float ("-1.5E+3", "INF", "NAN") read whatever the C library's locale, denormals included.
bool parsePlain(const std::string& text, long double& value) {
  if (text.empty()) return false;
  // strtold also accepts leading blanks and hexadecimal such as "0x1F"; this filter turns them
  // away, as x and blanks are not in the set.
  for (char c : text) {
    const bool plain = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    const bool word = c == 'i' || c == 'I' || c == 'n' || c == 'N' || c == 'f' || c == 'F' || c == 'a' || c == 'A';
    if (!plain && !word) return false;
  }
  // Created once and kept for the life of the process; under "C" the decimal separator is a point.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  const long double result = strtold_l(text.c_str(), &end, cLocale);
  // Text left over, as in "1.5E" or "1-2", makes the whole input invalid, and value is not
  // touched.
  if (end != text.c_str() + text.size()) return false;
  value = result;
  return true;
}

}  // namespace

char LocaleDecimalSeparator() {
  std::string locale = icuLocaleName(userDefaultLCID());
  if (locale.empty()) locale = "en_US";
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, locale.c_str(), nullptr, &status);
  if (U_FAILURE(status) || format == nullptr) return '.';
  UChar symbol[8] = {};
  const int32_t length = unum_getSymbol(format, UNUM_DECIMAL_SEPARATOR_SYMBOL, symbol, 8, &status);
  unum_close(format);
  if (U_FAILURE(status) || length != 1 || symbol[0] < 0x20 || symbol[0] > 0x7E) return '.';
  return static_cast<char>(symbol[0]);
}

std::string FloatToText(long double value, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buffer[64];
  std::string text;
  // The fewest significant digits that read back exactly; an extended value never needs more than 21.
  for (int precision = 15; precision <= 21; ++precision) {
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    text.assign(buffer, end);
    long double back = 0;
    if (ec == std::errc() && parsePlain(text, back) && back == value) break;
  }
  for (char& c : text) {
    if (c == '.') c = decimalSeparator;
    if (c == 'e') c = 'E';
  }
  return text;
}

std::string DoubleToText(double value, char decimalSeparator) {
  // Infinities and NaN take the spellings of FloatToText, so both writers agree on them.
  if (std::isnan(value) || std::isinf(value)) return FloatToText(value, decimalSeparator);
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  for (char& c : text) {
    if (c == '.') c = decimalSeparator;
    if (c == 'e') c = 'E';
  }
  return text;
}

bool TextToFloat(std::string_view text, long double& value, char decimalSeparator) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (text.front() == '+') text.remove_prefix(1);
  std::string plain(text);
  // With a comma as separator "1,5" becomes "1.5", whereas "1.5" is refused rather than read with
  // a separator the caller did not choose.
  for (char& c : plain) {
    if (c == decimalSeparator) {
      c = '.';
    } else if (c == '.') {
      return false;  // a point that is not the separator
    }
  }
  // One plus sign is already gone, so this stops "++1", which strtold would otherwise read as
  // "+1"; a lone "+" is empty by now.
  if (plain.empty() || plain.front() == '+' || plain.front() == ' ') return false;
  return parsePlain(plain, value);
}

}  // namespace vd
