/*
 * Checks the conversions between date-times and text with tables of inputs and expected results:
 * reading by a format string, the fixed international form in both directions, and widening the
 * year of a format. Expected values come from at(), and the format-reading tests take their
 * settings from dateTimeSettings(), so tokens that depend on the locale stand for known patterns.
 * The last test leaves the settings out and so depends on the process-wide ones. One test with
 * random input looks only at how reading ends, not at the value.
 */
#include "lib/common/DateTimeConvert.h"

#include <gtest/gtest.h>

#include <random>

#include "lib/common/vdExceptions.h"

namespace vd {
namespace {

// The program's settings on an en-US system, fixed by the test.
TFormatSettings dateTimeSettings() {
  // The locale's settings are loaded first for the parts that are not overwritten below, such as
  // month names, day names and the AM/PM marker. Only the four patterns are then pinned.
  TFormatSettings s = GetLocaleFormatSettings(1033);
  s.ShortDateFormat = "m/d/yyyy";
  // The token "dddddd" expands to this pattern, which is why its row below reads "Thursday,
  // December 31, 2009".
  s.LongDateFormat = "dddd, mmmm d, yyyy";
  s.ShortTimeFormat = "h:nn";
  // The token "c" takes its time from this pattern, so its row has seconds, while "t" takes the
  // short one and stops at the minutes.
  s.LongTimeFormat = "hh:nn:ss";
  return s;
}

// The time parts default to 0, so at(2024, 3, 5) is midnight. Day 0 of TDateTime is 30 December
// 1899, so a row that reads only a time expects at(1899, 12, 30, ...), which leaves just the
// fraction of the day.
TDateTime at(int year, int month, int day, int hour = 0, int min = 0, int sec = 0, int msec = 0) {
  return EncodeDateTime(year, month, day, hour, min, sec, msec);
}

// The values are compared for equality, so the reader must reach the same number as
// EncodeDateTime(), not one close to it. A date whose year is never read falls in 1899: "05.03"
// read by "dd.mm.yyyy" is 5 March 1899.
TEST(DateTimeConvert, FormatStrToDateTimeReadsFieldsByTheFormat) {
  const TFormatSettings s = dateTimeSettings();
  struct Case {
    const char *format, *text;
    TDateTime expected;
    const char* why;
  };
  const Case cases[] = {
      {"m/d/yyyy - h:n", "12/31/2009 - 23:59", at(2009, 12, 31, 23, 59), "the fields in their order"},
      {"hh:nn AM/PM", "12:15 am", at(1899, 12, 30, 0, 15), "12 AM is the first hour of the day"},
      {"hh:nn AM/PM", "12:15 pm", at(1899, 12, 30, 12, 15), "12 PM is noon"},
      {"hh:nn AM/PM", "01:15 PM", at(1899, 12, 30, 13, 15), "PM adds 12 hours"},
      {"AM/PM hh:nn", "PM 01:15", at(1899, 12, 30, 13, 15), "the marker may come first"},
      {"h:nn A/P", "1:00 p", at(1899, 12, 30, 13, 0), "the short marker"},
      {"h:nn ampm", "1:00 PM", at(1899, 12, 30, 13, 0), "the settings' marker"},
      {"d.m.yy", "1.2.49", at(2049, 2, 1), "two-digit years below 50 are this century's"},
      {"d.m.yy", "1.2.50", at(1950, 2, 1), "from 50 on they are the last century's"},
      {"d.m.yyyy", "1.2.99", at(2099, 2, 1), "a four-digit field with a small number"},
      {"d.m.yyyy", "1.2.1999", at(1999, 2, 1), ""},
      {"d mmmm yyyy", "5 march 2024", at(2024, 3, 5), "month names without regard to case"},
      {"d mmm yyyy", "5 MAR 2024", at(2024, 3, 5), "short month names"},
      {"ddd d/m/yyyy", "Mon 29/2/2024", at(2024, 2, 29), "a day name is read and does not move the date"},
      {"dddd d/m/yyyy", "Thursday 29/2/2024", at(2024, 2, 29), "long day names"},
      {"dd.mm.yyyy", "05.03", at(1899, 3, 5), "reading stops where the text ends"},
      {"d/m", "5/3/2024", at(1899, 3, 5), "reading stops where the format ends"},
      {"d/m/yyyy", "/5/2024", at(2024, 5, 1), "a number field without a digit reads as 1"},
      {"d m yyyy", "5   3 2024", at(2024, 3, 5), "a space matches a run of spaces"},
      {"h :n", "10:30", at(1899, 12, 30, 10, 30), "a missing space is no error"},
      {"hh:nn:ss.zzz", "10:20:30.456", at(1899, 12, 30, 10, 20, 30, 456), "milliseconds"},
      {"ddmmyyyy", "05032024", at(2024, 3, 5), "fields without separators take their digits"},
      {"c", "12/31/2009 23:59:30", at(2009, 12, 31, 23, 59, 30), "c is the short date and the long time"},
      {"ddddd t", "12/31/2009 23:59", at(2009, 12, 31, 23, 59), "ddddd and t"},
      {"dddddd", "Thursday, December 31, 2009", at(2009, 12, 31), "the long date format"},
      {"d \"of\" mmmm", "5 of march", at(1899, 3, 5), "a quoted literal"},
      {"d 'of' mmmm", "5 of march", at(1899, 3, 5), "single quotes too"},
      {"h:nn", "", 0, "an empty text is 0"},
  };
  for (const Case& c : cases) {
    // All rows share one expectation, so this trace is what tells which row failed.
    SCOPED_TRACE(testing::Message() << c.format << " / " << c.text << ": " << c.why);
    EXPECT_EQ(FormatStrToDateTime(c.format, c.text, s), c.expected);
  }
}

// The message quotes what is left of the format and of the text at the token that failed, both in
// upper case. With "d.m" and "5,3" the day takes the "5", then "." meets ",", which gives ".M" and
// ",3". Fields that can be read but form no real date or time fail in the encode step instead,
// with its own message: 13 PM becomes 13 + 12 = 25 hours.
TEST(DateTimeConvert, FormatStrToDateTimeNamesWhereTheTextDoesNotFit) {
  const TFormatSettings s = dateTimeSettings();
  struct Case {
    const char *format, *text, *message, *why;
  };
  const Case cases[] = {
      {"q", "x", "On format: Q string: X", "an unknown token"},
      {"d y", "5 5", "On format: Y string: 5", "a one-letter year is no token"},
      {"d/m", "5-3", "On format: /M string: -3", "a missing slash"},
      {"h:n", "10.30", "On format: :N string: .30", "a missing colon"},
      {"d.m", "5,3", "On format: .M string: ,3", "a missing separator character"},
      {"mmm yyyy", "Mrz 2024", "On format: MMM YYYY string: MRZ 2024", "no month name matches"},
      {"ddd", "xyz", "On format: DDD string: XYZ", "no day name matches"},
      {"h AM/PM", "5 xx", "On format: AM/PM string: XX", "a missing marker"},
      {"d \"of\" m", "5 at 3", "On format: \"OF\" M string: AT 3", "a literal that is not there"},
      {"m/d/yyyy", "2/30/2024", "Invalid argument to date encode", "no such day"},
      {"h:n", "25:00", "Invalid argument to time encode", "no such hour"},
      {"h AM/PM", "13 PM", "Invalid argument to time encode", "13 PM is hour 25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      FormatStrToDateTime(c.format, c.text, s);
      // Reached only when the call returns, so a row that is accepted by mistake fails instead of
      // passing unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// An exception of another type is not caught in the loop and fails the test, and a reader that
// stops advancing shows as a test that never finishes.
TEST(DateTimeConvert, FormatStrToDateTimeAlwaysEnds) {
  // Random formats and texts from the characters that matter: reading always advances and ends, with a
  // value or a conversion error.
  const TFormatSettings s = dateTimeSettings();
  // With both kinds of quotes in the set, a format can open a literal and never close it.
  const std::string alphabet = "dDmMyYhHnNsSzZtTcCaApP/: .-'\"09x";
  // The seed is fixed, so a round that fails comes up again in the next run.
  std::mt19937 random(12345);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  // Length 0 is included, so an empty format and an empty text occur too.
  std::uniform_int_distribution<int> length(0, 12);
  for (int round = 0; round < 3000; ++round) {
    std::string format, text;
    for (int k = length(random); k > 0; --k) format += alphabet[pick(random)];
    for (int k = length(random); k > 0; --k) text += alphabet[pick(random)];
    try {
      FormatStrToDateTime(format, text, s);
    } catch (const EConvertError&) {
    }
  }
}

// The default -7 is the value of none of the rows, so a text that is refused cannot pass as read.
// The rows from 1899 and from year 1 lie before day 0, where the values are negative.
TEST(DateTimeConvert, InternationalFormRoundTrips) {
  struct Case {
    TDateTime value;
    const char* text;
  };
  const Case cases[] = {
      {at(2024, 2, 29, 10, 0, 0), "2024-02-29 10:00:00"},
      {at(2009, 12, 31, 23, 59, 59), "2009-12-31 23:59:59"},
      {at(1899, 12, 29, 6, 0, 0), "1899-12-29 06:00:00"},
      {at(1, 1, 1), "0001-01-01 00:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTimeToInternationalStr(c.value), c.text);
    EXPECT_EQ(InternationalStrToDateTime(c.text, -7), c.value) << c.text;
  }
  // The last day of year 9999 is day 2958465, so 1e10 is far beyond it. The writer answers with
  // zeros and does not throw.
  EXPECT_EQ(DateTimeToInternationalStr(1e10), "0000-00-00 00:00:00") << "a value outside the range";
}

// Reading asks for exactly 19 characters, "-" and ":" in their places, digits elsewhere, and then
// a date and time that exist. If any of these fails, the caller's default comes back without an
// exception.
TEST(DateTimeConvert, InternationalFormAnswersTheDefaultForAnythingElse) {
  const char* texts[] = {
      "2024-02-30 10:00:00",  // no such day
      "2024-02-29 10:00:0",   // 18 characters
      "2024-02-29 10:00:000", // 20 characters
      "2024/02/29 10:00:00",  // another separator
      "2024-02-29T10:00:00",
      "2024-02-29 24:00:00",  // no such hour
      "2024-0a-29 10:00:00",  // a letter for a digit
      "0000-01-01 00:00:00",  // year 0
      "",
  };
  for (const char* text : texts) EXPECT_EQ(InternationalStrToDateTime(text, -7), -7) << text;
}

// A run of two or four year letters ends up as four and keeps its case. A single "y" does not
// count as a year, just as in reading, so "d y" gets " yyyy" appended like a format with no year
// at all.
TEST(DateTimeConvert, ExtendDateWidensTheYear) {
  struct Case {
    const char *format, *expected;
  };
  const Case cases[] = {
      {"d.m.yy", "d.m.yyyy"},     {"YY/mm/dd", "YYYY/mm/dd"}, {"d.m.yyyy", "d.m.yyyy"},
      {"dd/mm", "dd/mm yyyy"},    {"d y", "d y yyyy"},        {"", " yyyy"},
  };
  for (const Case& c : cases) EXPECT_EQ(extendDate(c.format), c.expected) << c.format;
}

// A test in the same process that changes the process-wide settings must restore them, or this one
// fails.
TEST(DateTimeConvert, TheProcessWideSettingsAreUsedByDefault) {
  // At start the short date is "m/d/yyyy" (the default user locale is en-US).
  EXPECT_EQ(FormatStrToDateTime("ddddd", "12/31/2009"), at(2009, 12, 31));
}

}  // namespace
}  // namespace vd
