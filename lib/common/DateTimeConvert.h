// Date-times as text beyond FormatDateTime: reading a text by a format string (FormatStrToDateTime), the
// locale-independent form "yyyy-mm-dd hh:nn:ss" that is stored and exchanged, and widening a format's year
// to four digits. Texts are 8-bit in the system code page.
#pragma once

#include <string>
#include <string_view>

#include "lib/common/vdDateUtils.h"
#include "lib/common/vdFormatSettings.h"

namespace vd {

// Reads the text by the format (the run time's letters, read without regard to case; "c", "ddddd",
// "dddddd", "t" and "tt" stand for the settings' formats). Fields the format lacks stay those of
// 30 December 1899, 00:00; reading ends when the format or the text is used up; a number field without a
// digit reads as 1; two-digit years below 50 are 20xx, others 19xx; a space matches any run of spaces, none
// included. 0 for an empty text. Raises EConvertError "On format: <rest of the format> string: <rest of the
// text>" (both upper-cased) for an unknown token, a name that matches none, a missing am/pm marker or a
// missing separator, and the date or time encoding error for fields that form no date-time.
TDateTime FormatStrToDateTime(std::string_view format, std::string_view text, const TFormatSettings& settings);
// The same with the process-wide settings.
TDateTime FormatStrToDateTime(std::string_view format, std::string_view text);

// "yyyy-mm-dd hh:nn:ss", whatever the settings.
std::string DateTimeToInternationalStr(TDateTime value);
// The text of DateTimeToInternationalStr back: exactly 19 characters with digits and those separators,
// forming a valid date and time; otherwise the default. Never raises.
TDateTime InternationalStrToDateTime(std::string_view text, TDateTime defaultValue);

// The format with a four-digit year: its first "yy" becomes "yyyy" (a year of three or more letters stays);
// a format without "yy" gets " yyyy" appended.
std::string extendDate(std::string_view format);

}  // namespace vd
