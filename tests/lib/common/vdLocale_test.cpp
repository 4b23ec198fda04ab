/*
 * Checks how date and time formats are normalised and how day and month names follow the user's
 * locale. checkDates rewrites the settings it is given and also returns the internal formats
 * derived from them. checkLocaleDaynames and SettingsChanged instead replace names in the global
 * format settings, so those tests run inside a LocaleScope. The last test covers the watcher's
 * week settings on the shared instance and on a separate one.
 */
#include "lib/common/vdLocale.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "tests/lib/common/LocaleTestScope.h"

namespace vd {
namespace {

using test::LocaleScope;
using test::utf8;

TEST(vdLocale, CheckDatesKeepsEachLocalesOrderOfDayAndMonth) {
  struct Case {
    LCID locale;
    unsigned codePage;
    const char *shortDate, *dateTime;
    char separator;
  };
  const Case cases[] = {
      {1033, 1252, "m/d/yyyy", "ddd m/d/yyyy h:nn", '/'},
      {1031, 1252, "d.m.yyyy", "ddd d.m.yyyy h:nn", '.'},
      {1037, 1255, "d.m.yyyy", "ddd d.m.yyyy h:nn", '.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // Set before the settings are fetched, with a page that fits each locale; Hebrew gets 1255.
    test::SystemCodePage codePage(c.codePage);
    ASSERT_TRUE(codePage.ok());
    TFormatSettings settings = GetLocaleFormatSettings(c.locale);
    // The settings are changed in place, and the return value carries the same short date plus a
    // combined form with the day name. The long date format is overwritten with the short one.
    const TvdInternalDateFormats formats = checkDates(settings);
    EXPECT_EQ(settings.ShortDateFormat, c.shortDate);
    EXPECT_EQ(settings.LongDateFormat, c.shortDate);
    EXPECT_EQ(settings.ShortTimeFormat, "h:nn");
    EXPECT_EQ(settings.LongTimeFormat, "hh:nn");
    EXPECT_EQ(settings.DateSeparator, c.separator);
    EXPECT_EQ(settings.TimeSeparator, ':');
    EXPECT_EQ(formats.ShortDateFormat, c.shortDate);
    EXPECT_EQ(formats.DateTimeFormat, c.dateTime);
    EXPECT_EQ(formats.ShortTimeFormat, "h:nn");
    EXPECT_EQ(formats.DateSeparator, c.separator);
    EXPECT_EQ(formats.TimeSeparator, ':');
  }
}

TEST(vdLocale, CheckDatesDerivesOrderAndSeparatorFromTheShortDate) {
  struct Case {
    const char* shortDate;
    char separator;
    const char* expected;
    const char* why;
  };
  // Only two facts are taken from the short date: whether day or month comes first, and the
  // separator. The year always ends up last with four digits, and leading zeros go, so "dd.MM.yy"
  // becomes "d.m.yyyy". Slash, dash and dot are kept as separators, others turn into a dot.
  const Case cases[] = {
      {"dd.MM.yy", '.', "d.m.yyyy", "day first, two-digit year widened"},
      {"M/d/yyyy", '/', "m/d/yyyy", "month first"},
      {"yyyy-MM-dd", '-', "m-d-yyyy", "the year first still puts the month before the day"},
      {"dd MM yyyy", ' ', "d.m.yyyy", "a space separator becomes a dot"},
      {"dd,MM,yyyy", ',', "d.m.yyyy", "any other separator becomes a dot"},
      {"d/M/yy", '/', "d/m/yyyy", "a slash stays"},
  };
  for (const Case& c : cases) {
    TFormatSettings settings;
    settings.ShortDateFormat = c.shortDate;
    settings.DateSeparator = c.separator;
    // A value other than the colon shows that the time separator is set, not merely left alone.
    settings.TimeSeparator = '.';
    checkDates(settings);
    EXPECT_EQ(settings.ShortDateFormat, c.expected) << c.why;
    EXPECT_EQ(settings.TimeSeparator, ':') << c.why;
  }
}

TEST(vdLocale, CheckDatesKeepsTheLocalesLongDateWithoutYearAndItsShortTime) {
  struct Case {
    const char *longDate, *withoutYear, *shortTime, *shortTimeN;
  };
  // The year is dropped only at the end of the format, in either case, along with the space before
  // it; a comma stays, and a leading year is kept. In the time, m becomes n, because m means month
  // in these format strings, while the M inside AMPM is untouched.
  const Case cases[] = {
      {"dddd, d. mmmm yyyy", "dddd, d. mmmm", "hh:mm", "hh:nn"},
      {"dddd, mmmm d, yyyy", "dddd, mmmm d,", "h:mm AMPM", "h:nn AMPM"},
      {"d MMMM YY", "d MMMM", "h:m", "h:n"},
      {"yyyy MMMM d", "yyyy MMMM d", "AMPM h:mm", "AMPM h:nn"},
  };
  for (const Case& c : cases) {
    TFormatSettings settings;
    settings.LongDateFormat = c.longDate;
    settings.ShortTimeFormat = c.shortTime;
    const TvdInternalDateFormats formats = checkDates(settings);
    EXPECT_EQ(formats.LocaleLongDateWithoutYear, c.withoutYear) << c.longDate;
    EXPECT_EQ(formats.LocaleShortTimeFormat, c.shortTimeN) << c.shortTime;
  }
}

TEST(vdLocale, TheInternalFormatsAreThoseOfTheStart) {
  const TvdInternalDateFormats& formats = vdInternalDateFormats();
  EXPECT_EQ(formats.ShortDateFormat, "m/d/yyyy");
  EXPECT_EQ(formats.DateTimeFormat, "ddd m/d/yyyy h:nn");
  EXPECT_EQ(formats.ShortTimeFormat, "h:nn");
  // Shows m and n side by side: the month gives 12 and the minutes give 59.
  EXPECT_EQ(FormatDateTime(formats.DateTimeFormat, EncodeDateTime(2009, 12, 31, 23, 59, 0, 0)),
            "Thu 12/31/2009 23:59");
}

TEST(vdLocale, DayNamesFollowTheLocaleAndHebrewShortNamesAreLetters) {
  LocaleScope hebrew(1037, 1255);
  ASSERT_TRUE(hebrew.ok());
  // Writes into the global settings, which are read back on the next line.
  checkLocaleDaynames(1037);
  const TFormatSettings s = FormatSettings();
  const char* letters[] = {"א", "ב", "ג", "ד", "ה", "ו", "ש"};
  // Index 0 is Sunday. The first six days take consecutive letters, but the Sabbath takes ש, the
  // first letter of its name, and not the seventh letter.
  for (size_t day = 0; day < 7; ++day) EXPECT_EQ(utf8(s.ShortDayNames[day]), letters[day]) << day;
  EXPECT_EQ(utf8(s.LongDayNames[6]), "יום שבת");
  EXPECT_EQ(utf8(s.LongMonthNames[0]), "ינואר");
  EXPECT_EQ(s.ShortDateFormat, "m/d/yyyy") << "the formats of the start stay";
}

TEST(vdLocale, NamesTheSystemCodePageCannotWriteKeepTheOldOnes) {
  LocaleScope hebrewOnWestern(1037, 1252);
  ASSERT_TRUE(hebrewOnWestern.ok());
  checkLocaleDaynames(1037);
  // Page 1252 has no Hebrew letters, so the English names stay instead of being replaced by
  // unreadable ones. The test before this one installed Hebrew names, so its scope has to have put
  // the English ones back.
  EXPECT_EQ(FormatSettings().LongDayNames[0], "Sunday");
  EXPECT_EQ(FormatSettings().ShortDayNames[0], "Sun");
}

TEST(vdLocale, ASettingsChangeRereadsTheNamesOfTheUsersLocale) {
  LocaleScope german(1031, 1252);
  ASSERT_TRUE(german.ok());
  // Takes no locale: the names are those of the user's locale at the time of the call.
  vdLocale().SettingsChanged();
  const TFormatSettings s = FormatSettings();
  EXPECT_EQ(s.LongDayNames[0], "Sonntag");
  EXPECT_EQ(s.ShortDayNames[0], "So.") << "only Hebrew names are cut";
  EXPECT_EQ(utf8(s.LongMonthNames[2]), "März");
  EXPECT_EQ(s.TimeAMString, "AM") << "names only";
}

TEST(vdLocale, TheWatcherStartsWithMondayAndAWorkingWeek) {
  const TvdLocale& locale = vdLocale();
  EXPECT_EQ(&locale, &vdLocale()) << "one instance";
  EXPECT_FALSE(locale.RightToLeftInterface());
  EXPECT_TRUE(locale.RTLLanguagesInstalled()) << "ICU carries Hebrew and Arabic";
  EXPECT_EQ(locale.FirstDayOfWeek(), 1);
  // Days count from Sunday as 0, so a week that starts with Monday ends in 0.
  EXPECT_EQ(locale.DayOrder(), (std::array<uint8_t, 7>{1, 2, 3, 4, 5, 6, 0}));
  // The pattern reads the same from both ends: Sunday and Saturday are off, the five days between
  // are on.
  EXPECT_EQ(locale.WorkingDays(), TvdWeekDays("0111110"));

  // A separate object keeps these changes out of the shared instance.
  TvdLocale other;
  other.SetFirstDayOfWeek(0);
  EXPECT_EQ(other.DayOrder(), (std::array<uint8_t, 7>{0, 1, 2, 3, 4, 5, 6}));
  // A number beyond the week is brought into 0 to 6; 13 becomes 6, so the order starts with
  // Saturday and wraps to 0.
  other.SetFirstDayOfWeek(13);
  EXPECT_EQ(other.FirstDayOfWeek(), 6);
  EXPECT_EQ(other.DayOrder()[1], 0);
}

}  // namespace
}  // namespace vd
