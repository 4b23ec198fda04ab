// Floats as text that reads back to the very same value: the shortest decimal form of an extended-precision
// number with a chosen decimal separator, its reader, and the user locale's decimal separator. Call these
// where a float is stored or exchanged as text; they never depend on the C library's locale.
#pragma once

#include <string>
#include <string_view>

namespace vd {

// The user's default locale's decimal separator ("." for en-US, "," for de-DE); "." when the locale gives
// none that fits one 8-bit character.
char LocaleDecimalSeparator();

// The shortest text ("1.5", "0.1", "1E+100", "-0", "INF", "NAN") from which TextToFloat gives back exactly
// this value, with the given decimal separator.
std::string FloatToText(long double value, char decimalSeparator = '.');
// The same for a double: the shortest text that reads back to this double ("0.1" for the double nearest to
// a tenth, which as an extended value would need more digits).
std::string DoubleToText(double value, char decimalSeparator = '.');
// Reads such a text (blanks around it and a leading "+" allowed, exponent with "E" or "e"); false, and the
// value unchanged, for anything else.
bool TextToFloat(std::string_view text, long double& value, char decimalSeparator = '.');

}  // namespace vd
