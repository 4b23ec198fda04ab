/*
 * Translates between QFont's separate style properties and a bit set, where setting clears the
 * styles whose bits are absent, and scales integers with rounding.
 */
#include "lib/controls/vdGraphicsTypes.h"

namespace vd {

TFontStyles fontStylesOf(const QFont& font) {
  TFontStyles styles = 0;
  if (font.bold()) styles |= fsBold;
  if (font.italic()) styles |= fsItalic;
  if (font.underline()) styles |= fsUnderline;
  if (font.strikeOut()) styles |= fsStrikeOut;
  return styles;
}

void setFontStyles(QFont& font, TFontStyles styles) {
  font.setBold((styles & fsBold) != 0);
  font.setItalic((styles & fsItalic) != 0);
  font.setUnderline((styles & fsUnderline) != 0);
  font.setStrikeOut((styles & fsStrikeOut) != 0);
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(number) * numerator;
  const int64_t half = (denominator < 0 ? -static_cast<int64_t>(denominator) : denominator) / 2;
  const bool negative = (product < 0) != (denominator < 0);
  // Adding half the denominator to the magnitude before dividing rounds ties away from zero: 5 × 1
  // / 2 gives (5 + 1) / 2 = 3, and -5 gives -3.
  const int64_t magnitude = (product < 0 ? -product : product) + half;
  const int64_t quotient = magnitude / (denominator < 0 ? -static_cast<int64_t>(denominator) : denominator);
  return static_cast<int>(negative ? -quotient : quotient);
}

}  // namespace vd
