/*
 * Checks the date and time settings read from a locale, and the formatter that turns a TDateTime
 * into text with them. GetLocaleFormatSettings yields the formats, separators and names of one
 * locale, and FormatDateTime interprets a format string against such settings. Called without
 * settings, the formatting functions use a process-wide copy, which starts out adjusted from the
 * user's locale and can be replaced. Locale names are text in a code page, so several tests choose
 * the system code page before reading them.
 */
#include "lib/common/vdFormatSettings.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "tests/lib/common/LocaleTestScope.h"

namespace vd {
namespace {

using test::SystemCodePage;
using test::utf8;

TEST(vdFormatSettings, LocalesGiveTheRunTimesFormatsAndNames) {
  struct Case {
    LCID locale;
    unsigned codePage;
    char dateSeparator;
    const char *shortDate, *longDate, *shortTime, *longTime;
    const char *march, *marchShort, *sunday, *sundayShort, *am;
  };
  const Case cases[] = {
      {1033, 1252, '/', "m/d/yy", "dddd, mmmm d, yyyy", "h:mm AMPM", "h:mm:ss AMPM", "March", "Mar", "Sunday",
       "Sun", "AM"},
      {1031, 1252, '.', "dd.mm.yy", "dddd, d. mmmm yyyy", "hh:mm", "hh:mm:ss", "März", "März", "Sonntag", "So.",
       "AM"},
      {1037, 1255, '.', "d.m.yyyy", "dddd, d בmmmm yyyy", "h:mm", "h:mm:ss", "מרץ", "מרץ", "יום ראשון",
       "יום א׳", "לפנה״צ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // Set before the settings are read, because the names need a code page that has their letters,
    // such as 1255 for Hebrew.
    SystemCodePage codePage(c.codePage);
    ASSERT_TRUE(codePage.ok());
    const TFormatSettings s = GetLocaleFormatSettings(c.locale);
    EXPECT_EQ(s.DateSeparator, c.dateSeparator);
    EXPECT_EQ(s.TimeSeparator, ':');
    EXPECT_EQ(utf8(s.ShortDateFormat), c.shortDate);
    EXPECT_EQ(utf8(s.LongDateFormat), c.longDate);
    // Minutes are written mm in these formats, the same letters as a month. FormatDateTime tells
    // them apart by whether an hour comes right before.
    EXPECT_EQ(s.ShortTimeFormat, c.shortTime);
    EXPECT_EQ(s.LongTimeFormat, c.longTime);
    // The arrays count from 0: month 2 is March and day 0 is Sunday.
    EXPECT_EQ(utf8(s.LongMonthNames[2]), c.march);
    EXPECT_EQ(utf8(s.ShortMonthNames[2]), c.marchShort);
    EXPECT_EQ(utf8(s.LongDayNames[0]), c.sunday);
    EXPECT_EQ(utf8(s.ShortDayNames[0]), c.sundayShort);
    EXPECT_EQ(utf8(s.TimeAMString), c.am);
  }
}

TEST(vdFormatSettings, LocalesOnOtherCalendarsStillGetGregorianNames) {
  SystemCodePage codePage(1256);
  ASSERT_TRUE(codePage.ok());
  // ar-SA counts in the Islamic calendar by default; TDateTime values are Gregorian.
  const TFormatSettings s = GetLocaleFormatSettings(1025);
  EXPECT_EQ(utf8(s.LongMonthNames[0]), "يناير");
  EXPECT_EQ(s.ShortDateFormat.find('g'), std::string::npos) << "no era field: " << utf8(s.ShortDateFormat);
  EXPECT_EQ(s.DateSeparator, '/') << "the direction marks around the separator are skipped";
}

TEST(vdFormatSettings, AnUnknownLocaleReadsAsEnUS) {
  const TFormatSettings s = GetLocaleFormatSettings(0x1234);
  EXPECT_EQ(s.ShortDateFormat, "m/d/yy");
  EXPECT_EQ(s.LongDayNames[6], "Saturday");
}

TEST(vdFormatSettings, NamesComeInTheirOrderAndKinds) {
  EXPECT_EQ(GetLocaleNames(1033, TLocaleNames::longDays).size(), 7u);
  EXPECT_EQ(GetLocaleNames(1033, TLocaleNames::longMonths).size(), 12u);
  EXPECT_EQ(GetLocaleNames(1033, TLocaleNames::longDays)[6], "Saturday");
  // Index 1 is Monday, reduced to its first letter.
  EXPECT_EQ(GetLocaleNames(1033, TLocaleNames::narrowDays)[1], "M");
  EXPECT_EQ(GetLocaleNames(1031, TLocaleNames::longMonths)[11], "Dezember");
}

// Settings fixed by the test, so that the cases do not depend on any locale.
TFormatSettings testSettings() {
  // en-US supplies the English month and day names that the cases expect.
  TFormatSettings s = GetLocaleFormatSettings(1033);
  s.DateSeparator = '.';
  s.TimeSeparator = ':';
  s.ShortDateFormat = "d/m/yyyy";
  s.LongDateFormat = "dddd d mmmm yyyy";
  s.ShortTimeFormat = "h:nn";
  s.LongTimeFormat = "hh:nn:ss";
  // Markers unlike "am" and "pm" show whether a format took its marker from the settings or from
  // its own text.
  s.TimeAMString = "vorm.";
  s.TimePMString = "nachm.";
  return s;
}

TEST(vdFormatSettings, FormatDateTimeWritesEveryField) {
  const TFormatSettings s = testSettings();
  // One-digit fields and 45 milliseconds make padding visible: zzz gives 045 and z gives 45.
  const TDateTime morning = EncodeDateTime(2009, 3, 5, 7, 4, 9, 45);
  const TDateTime evening = EncodeDateTime(2009, 12, 31, 23, 59, 0, 0);
  const TDateTime midnight = EncodeDate(2024, 2, 29);
  struct Case {
    const char* format;
    TDateTime value;
    const char* expected;
    const char* why;
  };
  // The hour depends on text further right: "h:nn am/pm" turns 23 into 23 - 12 = 11, while "am/pm
  // h" leaves 23 because its marker comes first. A doubled quote inside a literal is no escape:
  // 'o''clock' is the literal o followed by the literal clock, hence "oclock".
  const Case cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", morning, "2009-03-05 07:04:09.045", "numbers with leading zeros"},
      {"d/m/yy", morning, "5.3.09", "\"/\" is the date separator; yy is the year in the century"},
      {"y", morning, "09", "a short year run still has two digits"},
      {"h:n:s.z", morning, "7:4:9.45", "numbers without leading zeros"},
      {"hh:mm", morning, "07:04", "m right after an hour is the minute"},
      {"mm hh", morning, "03 07", "m before the hour is the month"},
      {"ddd dddd mmm mmmm", morning, "Thu Thursday Mar March", "names"},
      {"ddddd", morning, "5.3.2009", "the short date format"},
      {"dddddd", morning, "Thursday 5 March 2009", "the long date format"},
      {"t | tt", evening, "23:59 | 23:59:00", "the short and long time formats"},
      {"c", evening, "31.12.2009 23:59:00", "date and long time"},
      {"c", midnight, "29.2.2024", "midnight has no time part"},
      {"", midnight, "29.2.2024", "an empty format is \"c\""},
      {"h:nn am/pm", evening, "11:59 pm", "the 12-hour clock keeps the marker's letter case"},
      {"h:nn AM/PM", EncodeTime(0, 5, 0, 0), "12:05 AM", "hour 0 is 12 AM"},
      {"h:nn A/P", EncodeTime(12, 5, 0, 0), "12:05 P", "hour 12 is 12 P"},
      {"h:nn ampm", morning, "7:04 vorm.", "ampm is the settings' marker"},
      {"h ampm", evening, "11 nachm.", ""},
      {"am/pm h", evening, "pm 23", "only a marker after the hour makes it a 12-hour clock"},
      {"h 'o''clock' \"h\"", morning, "7 oclock h", "quoted literals, either quote"},
      {"hh:nn", evening, "23:59", "a 24-hour clock without a marker"},
      {"d 'unterminated", morning, "5 unterminated", "an open quote runs to the end"},
      {"x!", morning, "x!", "other characters are copied"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTime(c.format, c.value, s), c.expected) << c.format << ": " << c.why;
  }
}

TEST(vdFormatSettings, FormatsThatNameThemselvesEnd) {
  TFormatSettings s = testSettings();
  s.ShortDateFormat = "ddddd";
  s.LongTimeFormat = "tt";
  const TDateTime value = EncodeDateTime(2024, 2, 29, 10, 0, 0, 0);
  // ddddd stands for the short date format, which is ddddd again. Expanding it without end would
  // exhaust the stack, so the inner one yields nothing.
  EXPECT_EQ(FormatDateTime("ddddd", value, s), "");
  // Both halves come out empty and the space between date and time remains. The value is 10:00,
  // because at midnight the time part would be left out.
  EXPECT_EQ(FormatDateTime("c", value, s), " ");
}

TEST(vdFormatSettings, TheProcessWideSettingsAreAdjustedAtStart) {
  // The default user locale is en-US: its order of month and day, four-digit years, no seconds.
  const TFormatSettings s = FormatSettings();
  // The locale itself gives m/d/yy and h:mm AMPM, so these values show the adjustment: a
  // four-digit year, one date format for short and long, and no seconds or marker.
  EXPECT_EQ(s.ShortDateFormat, "m/d/yyyy");
  EXPECT_EQ(s.LongDateFormat, "m/d/yyyy");
  EXPECT_EQ(s.ShortTimeFormat, "h:nn");
  EXPECT_EQ(s.LongTimeFormat, "hh:nn");
  const TDateTime value = EncodeDateTime(2009, 12, 31, 23, 59, 30, 0);
  // The 30 seconds are dropped, not rounded up to the next minute.
  EXPECT_EQ(DateTimeToStr(value), "12/31/2009 23:59");
  EXPECT_EQ(DateToStr(value), "12/31/2009");
  EXPECT_EQ(TimeToStr(value), "23:59");

  TFormatSettings changed = s;
  changed.DateSeparator = '-';
  SetFormatSettings(changed);
  EXPECT_EQ(DateToStr(value), "12-31-2009");
  // The settings are shared by the whole process, so the originals must go back before other tests
  // run.
  SetFormatSettings(s);
  EXPECT_EQ(FormatDateTime("ddddd", value), "12/31/2009");
}

}  // namespace
}  // namespace vd
