// The run time's date-time arithmetic. A TDateTime counts days since 30 December 1899 as a double; the
// fraction is the time of day (before that day the whole part counts back while the fraction still runs
// forward from midnight, so -1.25 is 29 December 1899, 06:00). Build and take dates apart here, never by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vd {

using TDateTime = double;

inline constexpr int HoursPerDay = 24;
inline constexpr int MinsPerDay = HoursPerDay * 60;
inline constexpr int SecsPerDay = MinsPerDay * 60;
inline constexpr int MSecsPerDay = SecsPerDay * 1000;

// The messages of EConvertError for fields that form no date or no time.
inline constexpr const char* SDateEncodeError = "Invalid argument to date encode";
inline constexpr const char* STimeEncodeError = "Invalid argument to time encode";

bool IsLeapYear(int year);
// 28 to 31; 0 for a month outside 1..12.
int DaysInAMonth(int year, int month);

// Years 1 to 9999, months 1 to 12, days that the month has.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
// Raises EConvertError SDateEncodeError where TryEncodeDate fails.
TDateTime EncodeDate(int year, int month, int day);
// Hours 0 to 23, minutes and seconds 0 to 59, milliseconds 0 to 999.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
// Raises EConvertError STimeEncodeError where TryEncodeTime fails.
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// The date and the time of day in one value; before 30 December 1899 the time is subtracted from the day
// number, which keeps the fraction the time of day.
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& value);
// Raises EConvertError with the date error or the time error.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

// A value outside 1 January 0001 .. 31 December 9999 (or not a number) decodes to zeros. The time is
// rounded to the millisecond; 23:59:59.9995 and later count as midnight of the next day.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);
// 1 for Sunday to 7 for Saturday; 0 for a value outside the range that decodes.
int DayOfWeek(TDateTime value);

// The local clock: date and time, the date alone (midnight) and the time alone (fraction only).
TDateTime Now();
TDateTime Date();
TDateTime Time();

// A length of time in the words a message uses: seconds below a minute ("1 second", "20 seconds",
// "1.5 seconds"), then minutes, then hours, each with the next smaller unit where that is not 0
// ("1 minute", "10 minutes 12 seconds", "12 hours", "1 hour 30 minutes"). Below a minute it is rounded to
// the tenth of a second, below an hour to the second, beyond to the minute; a negative length is 0 seconds.
std::string durationText(std::chrono::milliseconds duration);

}  // namespace vd
