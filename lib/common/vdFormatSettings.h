// The run time's date and time format settings (ShortDateFormat, LongTimeFormat, DateSeparator, day and
// month names, ...) with their reading from a locale's ICU data, and FormatDateTime, which writes a
// date-time by such a format. One settings object is process-wide: the user's default locale's formats as
// the program adjusts them at start (checkDates). Texts are 8-bit in the system code page.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdDateUtils.h"
#include "lib/common/vdLocaleInfo.h"

namespace vd {

// Formats are the run time's: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes right after an hour),
// yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p ampm, "/" for DateSeparator, ":" for TimeSeparator,
// literals in single or double quotes; letters are read without regard to case.
struct TFormatSettings {
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "m/d/yy";
  std::string LongDateFormat = "mmmm d, yyyy";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames;  // [0] is January
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // [0] is Sunday
  std::array<std::string, 7> LongDayNames;
};

// The locale's names of one kind in the system code page: 7 day names from Sunday or 12 month names from
// January; an entry is empty when the locale has no name for it or the system code page cannot write it.
enum class TLocaleNames { shortDays, longDays, narrowDays, shortMonths, longMonths };
std::vector<std::string> GetLocaleNames(LCID locale, TLocaleNames kind);

// The settings the run time reads from a locale (the user's default for -1 and the default ids); en-US
// for a locale that ICU does not know. Dates are Gregorian whatever the locale's own calendar.
TFormatSettings GetLocaleFormatSettings(LCID locale);

// A copy of the process-wide settings; the first call reads them and applies the start-up adjustment.
TFormatSettings FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

// The formats the program derived at start, shown in error reports.
struct TvdInternalDateFormats {
  std::string ShortDateFormat;  // "d.m.yyyy", "m/d/yyyy", "d-m-yyyy"
  std::string DateTimeFormat;   // "ddd " + the short date format + " h:nn"
  std::string ShortTimeFormat;  // "h:nn"
  char DateSeparator = '.';
  char TimeSeparator = ':';
  // What the locale had before the change: its long date without the year, and its short time with the
  // minutes written "n" (after a colon, "m" would read as the month).
  std::string LocaleLongDateWithoutYear;
  std::string LocaleShortTimeFormat;
};

// Rewrites the settings as the program wants them and answers the internal formats: the order of day and
// month comes from the short date format ("m" before "d": month first), the date separator stays when it is
// "-" or "/" and becomes "." otherwise, the time separator becomes ":"; both date formats become e.g.
// "d.m.yyyy", the short time "h:nn" and the long time "hh:nn".
TvdInternalDateFormats checkDates(TFormatSettings& settings);

// The internal formats of this run (the process-wide settings are read first if they were not yet).
const TvdInternalDateFormats& vdInternalDateFormats();

// The date-time written by the format; an empty format gives the "c" form. Hours are on the 12-hour clock
// when an am/pm marker follows them.
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings);
std::string FormatDateTime(std::string_view format, TDateTime value);
// The "c" form: the short date, and the long time unless the time is midnight.
std::string DateTimeToStr(TDateTime value);
// The short date format and the long time format.
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);

}  // namespace vd
