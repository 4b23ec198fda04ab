/*
 * Turns calendar fields into day numbers and back, and puts time lengths into words. Encoding
 * counts days from 1970 and shifts them by kDayZero; decoding goes back through splitValue and
 * civilFromDays. The Try functions leave their result untouched on failure, and the Encode
 * functions raise instead. DecodeDate and DecodeTime call DecodeDateTime and drop the other half.
 * Only Now reads the clock; Date and Time build on it.
 */
#include "lib/common/vdDateUtils.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

#include "lib/common/vdExceptions.h"

namespace vd {
namespace {

// Days from 1 January 1970 of a proleptic Gregorian date, and back (the civil calendar algorithms of
// Howard Hinnant, exact for every year of the range).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Counting the year from March puts the leap day at its end, so the month offsets need no leap
  // test. 1 March 2000 is day 0 of era 5, so it gives 5 * 146097 - 719468 = 11017.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365; without this the last day of an era, 146096,
  // would give year 400 of the era instead of 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Day 0 of the TDateTime scale, 30 December 1899, counted from 1 January 1970.
constexpr int64_t kDayZero = -25569;
// The first and last day that encode: 1 January 0001 and 31 December 9999.
constexpr double kFirstDay = -693593.0;
constexpr double kLastDay = 2958465.0;

// The value as a day number (from day 0) and milliseconds of that day; false outside the range.
bool splitValue(TDateTime value, int64_t& dayNumber, int64_t& msecs) {
  // NaN passes both comparisons, and casting it to an integer is undefined, hence the finite test.
  // Comparing the whole part lets the last day keep its time of day.
  if (!std::isfinite(value) || std::trunc(value) < kFirstDay || std::trunc(value) > kLastDay) return false;
  dayNumber = static_cast<int64_t>(std::trunc(value));
  msecs = std::llround(std::fabs(value - std::trunc(value)) * MSecsPerDay);
  // Rounding can fill the day: a fraction of 0.999999999 comes to 86400000 ms. The next day is one
  // up for negative day numbers too.
  if (msecs >= MSecsPerDay) {
    msecs = 0;
    ++dayNumber;
  }
  return true;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  // A month outside 1 to 12 fails here as well: DaysInAMonth answers 0, and a day of 1 or more
  // exceeds that.
  if (year < 1 || year > 9999 || day < 1 || day > DaysInAMonth(year, month)) return false;
  date = static_cast<double>(daysFromCivil(year, month, day) - kDayZero);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime date = 0;
  if (!TryEncodeDate(year, month, day, date)) throw EConvertError(SDateEncodeError);
  return date;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
  if (hour < 0 || hour >= HoursPerDay || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 ||
      msec >= 1000) {
    return false;
  }
  time = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime time = 0;
  if (!TryEncodeTime(hour, min, sec, msec, time)) throw EConvertError(STimeEncodeError);
  return time;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& value) {
  TDateTime date = 0;
  TDateTime time = 0;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, min, sec, msec, time)) return false;
  // For 29 December 1899, 06:00, the date is -1 and the time 0.25. Subtracting gives -1.25; adding
  // would give -0.75, which reads as 18:00 on day 0.
  value = date < 0 ? date - time : date + time;
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, min, sec, msec);
  return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  int hour, min, sec, msec;
  DecodeDateTime(value, year, month, day, hour, min, sec, msec);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  int year, month, day;
  DecodeDateTime(value, year, month, day, hour, min, sec, msec);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
  year = month = day = hour = min = sec = msec = 0;
  int64_t dayNumber = 0;
  int64_t msecs = 0;
  if (!splitValue(value, dayNumber, msecs)) return;
  civilFromDays(dayNumber + kDayZero, year, month, day);
  if (year > 9999) {  // 9999-12-31 23:59:59.9995 rounds past the last day
    year = month = day = 0;
    return;
  }
  msec = static_cast<int>(msecs % 1000);
  sec = static_cast<int>(msecs / 1000 % 60);
  min = static_cast<int>(msecs / 60000 % 60);
  hour = static_cast<int>(msecs / 3600000);
}

int DayOfWeek(TDateTime value) {
  int64_t dayNumber = 0;
  int64_t msecs = 0;
  if (!splitValue(value, dayNumber, msecs)) return 0;
  // Day 0 was a Saturday.
  const int64_t fromSunday = ((dayNumber + 6) % 7 + 7) % 7;
  // The + 7 above keeps the remainder from going negative before day 0: day -10 leaves -4, then 3,
  // and so answers 4, a Wednesday.
  return static_cast<int>(fromSunday) + 1;
}

TDateTime Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto msec =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  // A leap second can show as 60, which EncodeDateTime would refuse, so it is held at 59.
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(msec < 0 ? msec + 1000 : msec));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  // One reading serves both terms; two readings could fall on either side of midnight.
  const TDateTime now = Now();
  return now - std::trunc(now);
}

std::string durationText(std::chrono::milliseconds duration) {
  // Far beyond any bound a message tells, and clear of overflow in the rounding below.
  const std::int64_t ms = std::clamp<std::int64_t>(duration.count(), 0, std::numeric_limits<std::int64_t>::max() / 2);
  const auto count = [](std::int64_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  const std::int64_t tenths = (ms + 50) / 100;
  // The limit is tested on the rounded value, so 59960 ms, which is 600 tenths, becomes "1 minute"
  // and not "60 seconds".
  if (tenths < 600) {
    if (tenths % 10 == 0) return count(tenths / 10, "second");
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " seconds";
  }
  const std::int64_t seconds = (ms + 500) / 1000;
  if (seconds < 3600) {
    std::string text = count(seconds / 60, "minute");
    if (seconds % 60 != 0) text += " " + count(seconds % 60, "second");
    return text;
  }
  // Built from the rounded seconds: 3599500 ms gives 3600 seconds, then 60 minutes, then "1 hour".
  // Hours are not gathered into days.
  const std::int64_t minutes = (seconds + 30) / 60;
  std::string text = count(minutes / 60, "hour");
  if (minutes % 60 != 0) text += " " + count(minutes % 60, "minute");
  return text;
}

}  // namespace vd
