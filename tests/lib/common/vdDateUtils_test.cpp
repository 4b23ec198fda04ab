/*
 * Checks the conversions between calendar fields and a day number held in a double, whose whole
 * part counts days from 30 December 1899 and whose fraction is the time of day. The tests go both
 * ways, from fields to a value and back, and cover the first and last dates, values before day 0
 * and input that forms no date. Encoding refuses bad fields by an exception, or by false in the
 * Try forms, while decoding answers a bad value with zeros. The last test covers the wording of
 * durations, which is separate from the day numbers.
 */
#include "lib/common/vdDateUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "lib/common/vdExceptions.h"

namespace vd {
namespace {

TEST(vdDateUtils, DatesMapToTheRunTimesDayNumbers) {
  struct Case {
    int year, month, day;
    // Whole numbers of this size are exact in a double, so the comparison needs no tolerance.
    double serial;
    const char* why;
  };
  // The 1900 case can be counted by hand: 31 December 1899 is 1, so 1 January is 2, 1 February is
  // 33, and 28 days later 1 March is 61. With a leap day in 1900 it would be 62.
  const Case cases[] = {
      {1899, 12, 30, 0, "day 0 of the scale"},
      {1899, 12, 31, 1, "the day after"},
      {1899, 12, 29, -1, "days before day 0 are negative"},
      {1900, 3, 1, 61, "1900 is no leap year"},
      {2000, 1, 1, 36526, "a well-known serial"},
      {2000, 2, 29, 36585, "2000 is a leap year"},
      {2009, 12, 31, 40178, "a date the parser tests use"},
      {2024, 2, 29, 45351, "a recent leap day"},
      {1, 1, 1, -693593, "the first date that encodes"},
      {9999, 12, 31, 2958465, "the last date that encodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial);
    int y = 0, m = 0, d = 0;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

TEST(vdDateUtils, FieldsThatFormNoDateOrTimeAreRefused) {
  struct DateCase {
    int year, month, day;
  };
  // The years 0 and 10000 lie one step outside the range that encodes, 1 to 9999. The first three
  // dates have a day that is too high only for their own month and year.
  const DateCase dates[] = {{2023, 2, 29}, {2024, 2, 30}, {2024, 4, 31}, {2024, 13, 1}, {2024, 0, 1},
                            {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}, {-5, 1, 1}};
  for (const DateCase& c : dates) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    // Any value that a failed call would hardly write will do; finding 42 again shows that the
    // output was not touched.
    TDateTime value = 42;
    EXPECT_FALSE(TryEncodeDate(c.year, c.month, c.day, value));
    EXPECT_EQ(value, 42) << "the output stays untouched";
    // Caught by hand and not with EXPECT_THROW because the message is checked as well.
    try {
      EncodeDate(c.year, c.month, c.day);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
  }
  struct TimeCase {
    int hour, min, sec, msec;
  };
  // Each entry has exactly one field out of range, by a single step, so no other field can be the
  // cause of the refusal. Hour 24 is refused and not taken as midnight of the next day.
  const TimeCase times[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}, {0, 0, 0, -1}};
  for (const TimeCase& c : times) {
    SCOPED_TRACE(testing::Message() << c.hour << ":" << c.min << ":" << c.sec << "." << c.msec);
    TDateTime value = 0;
    EXPECT_FALSE(TryEncodeTime(c.hour, c.min, c.sec, c.msec, value));
    EXPECT_THROW(EncodeTime(c.hour, c.min, c.sec, c.msec), EConvertError);
    // The date is valid here, so the exception has to come from the time fields.
    EXPECT_THROW(EncodeDateTime(2024, 1, 1, c.hour, c.min, c.sec, c.msec), EConvertError);
  }
}

TEST(vdDateUtils, TimeIsTheFractionOfTheDayAlsoBeforeDayZero) {
  // Halves and quarters of a day are exact in binary, which is why these doubles can be compared
  // for equality.
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  // Before 30 December 1899 the whole part counts back and the fraction still runs forward.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  int year, month, day, hour, min, sec, msec;
  DecodeDateTime(-1.25, year, month, day, hour, min, sec, msec);
  // Packs the three fields into one number so that a single comparison covers them: 1899 * 10000 +
  // 12 * 100 + 29 = 18991229.
  EXPECT_EQ(year * 10000 + month * 100 + day, 18991229);
  EXPECT_EQ(hour, 6);
  EXPECT_EQ(min, 0);
}

TEST(vdDateUtils, EncodeAndDecodeAgreeAcrossTheRange) {
  for (int year : {1, 99, 1600, 1899, 1900, 1970, 2000, 2038, 2100, 9999}) {
    for (int month = 1; month <= 12; ++month) {
      for (int day : {1, 15, DaysInAMonth(year, month)}) {
        // The time is derived from the date so that it varies from case to case and is still
        // repeatable. For 31 December 1899 it comes to 15:31:37.687: 1911 % 24 = 15, 31 % 60 = 31,
        // 217 % 60 = 37 and 24687 % 1000 = 687.
        const int hour = (year + month) % 24, min = day % 60, sec = (day * 7) % 60, msec = (year * 13) % 1000;
        const TDateTime value = EncodeDateTime(year, month, day, hour, min, sec, msec);
        int y, m, d, h, n, s, z;
        DecodeDateTime(value, y, m, d, h, n, s, z);
        ASSERT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + day) << value;
        ASSERT_EQ(h * 10000000 + n * 100000 + s * 1000 + z, hour * 10000000 + min * 100000 + sec * 1000 + msec)
            << value;
      }
    }
  }
}

TEST(vdDateUtils, DecodingRoundsToTheMillisecondAndRefusesValuesOutsideTheRange) {
  int year, month, day, hour, min, sec, msec;
  // 23:59:59.9996 rounds to midnight of the next day, not to an hour 24.
  DecodeDateTime(EncodeDate(2024, 2, 28) + 0.9999999954, year, month, day, hour, min, sec, msec);
  // The carry goes through the calendar: 2024 is a leap year, so the day after 28 February is the
  // 29th and not 1 March.
  EXPECT_EQ(year * 10000 + month * 100 + day, 20240229);
  EXPECT_EQ(hour + min + sec + msec, 0);

  // The finite values lie beyond the two ends of the range: -700000 is below -693593, the first
  // date, and 2958466 is one above 2958465, the last.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e10,
                     -700000.0, 2958466.0}) {
    SCOPED_TRACE(bad);
    DecodeDateTime(bad, year, month, day, hour, min, sec, msec);
    EXPECT_EQ(year + month + day + hour + min + sec + msec, 0);
    // Zero is outside the 1 to 7 that real days give, so callers can use it to recognise a value
    // without a date.
    EXPECT_EQ(DayOfWeek(bad), 0);
  }
}

TEST(vdDateUtils, DayOfWeekCountsFromSunday) {
  struct Case {
    TDateTime value;
    int expected;
    const char* why;
  };
  // The value -1.75 is 18:00 on day -1. Its whole part is found by cutting off the fraction, which
  // gives the Friday; rounding down would give -2, a Thursday.
  const Case cases[] = {
      {0, 7, "30 December 1899 was a Saturday"},
      {1, 1, "the day after, a Sunday"},
      {-1, 6, "the day before, a Friday"},
      {-1.75, 6, "the time of day does not move the day"},
      {EncodeDate(2024, 2, 29), 5, "a Thursday"},
  };
  for (const Case& c : cases) EXPECT_EQ(DayOfWeek(c.value), c.expected) << c.why;
}

TEST(vdDateUtils, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  // 1900 can be divided by 100 but not by 400, unlike 2000, so it has no leap day.
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(DaysInAMonth(1900, 2), 28);
  EXPECT_EQ(DaysInAMonth(2024, 4), 30);
  // A month that does not exist gives 0 days and no exception.
  EXPECT_EQ(DaysInAMonth(2024, 13), 0);
}

TEST(vdDateUtils, TheClockGivesTodayAndATimeOfDay) {
  const TDateTime today = Date();
  const TDateTime now = Now();
  const TDateTime time = Time();
  // Date has no time part, while Time below is only the fraction, from 0 up to but not including
  // 1.
  EXPECT_EQ(today, std::trunc(today));
  EXPECT_GE(now, today);
  EXPECT_LT(now, today + 2);  // midnight may pass between the calls
  EXPECT_GE(time, 0);
  EXPECT_LT(time, 1);
  EXPECT_GT(today, EncodeDate(2020, 1, 1));
}

// Messages tell bounds and waits in these words, so that a bound of 20 seconds never reads "1 minutes" and
// a run's bound of 611.9 seconds no "611.9 seconds".
TEST(vdDateUtils, DurationsReadAsWords) {
  using std::chrono::milliseconds;
  struct Case {
    std::int64_t ms;
    const char* text;
    const char* why;
  };
  // Rounding comes before the choice of units, or the borders would read badly: 59940 ms is 59.9
  // seconds, but 59960 ms rounds to 60.0 and becomes "1 minute". Tenths are kept only below a
  // minute; above it 611.9 seconds rounds to 612, which is 10 * 60 + 12. From an hour on, hours
  // and minutes are told, and a second unit of zero is left out.
  const Case cases[] = {
      {0, "0 seconds", "nothing is plural"},
      {-5000, "0 seconds", "a negative length is none"},
      {40, "0 seconds", "below a twentieth of a second"},
      {400, "0.4 seconds", "a fraction of a second keeps its tenth"},
      {1000, "1 second", "one is singular"},
      {1500, "1.5 seconds", "a fraction is plural"},
      {20000, "20 seconds", "below a minute in seconds, not \"1 minutes\""},
      {59940, "59.9 seconds", "just below a minute"},
      {59960, "1 minute", "rounds up to a whole minute"},
      {60000, "1 minute", "a minute is singular"},
      {61000, "1 minute 1 second", "both units singular"},
      {300000, "5 minutes", "no 0 seconds after whole minutes"},
      {611900, "10 minutes 12 seconds", "a bound made of sizes at a rate and a spare time"},
      {3599600, "1 hour", "rounded to the second, a whole hour"},
      {5400000, "1 hour 30 minutes", "hours with their minutes"},
      {43200000, "12 hours", "the longest run by default"},
      {std::numeric_limits<std::int64_t>::max(), "1281023894007 hours 36 minutes", "no overflow at the top"},
  };
  for (const Case& c : cases) EXPECT_EQ(durationText(milliseconds(c.ms)), c.text) << c.why;
}

}  // namespace
}  // namespace vd
