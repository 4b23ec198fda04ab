/*
 * Converts numbers, dates and times between the server's fixed text forms and local values, and
 * orders two field values for comparison. Server dates and times are cut at fixed positions, each
 * piece is read by fieldNumber, and the encode routines put the numbers together.
 * compareFieldsValues settles NUL and empty values first, then compares by minutes or by number
 * where the types allow it, and otherwise as text. The code keeps no state of its own, but results
 * depend on the locale's separators and formats.
 */
#include "qern/src/QERNFieldValues.h"

#include <cmath>
#include <cstdio>

#include "lib/common/DateTimeConvert.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdFloatText.h"
#include "lib/common/vdFormatSettings.h"
#include "lib/common/vdLocaleCompare.h"
#include "qern/src/QERNValues.h"

namespace vd {

namespace {

// A field of a server text as the run time's StrToIntDef reads it with 0 as default: blanks before it, an
// optional sign, then digits only.
int fieldNumber(std::string_view text) {
  // A character that is no digit voids the whole field: " 7" gives 7, while "7 " and "1a" give 0,
  // as does a field without digits. For a day or a month that 0 then forms no date.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

bool serverDate(std::string_view text, TDateTime& date) {
  return TryEncodeDate(fieldNumber(text.substr(4, 4)), fieldNumber(text.substr(2, 2)),
                       fieldNumber(text.substr(0, 2)), date);
}

bool serverTime(std::string_view text, TDateTime& time) {
  return TryEncodeTime(fieldNumber(text.substr(0, 2)), fieldNumber(text.substr(2, 2)),
                       fieldNumber(text.substr(4, 2)), 0, time);
}

std::string replaceFirst(std::string_view text, char from, char to) {
  std::string result(text);
  if (from == to) return result;
  const size_t found = result.find(from);
  if (found != result.npos) result[found] = to;
  return result;
}

bool isOneOfTypes(int type, std::initializer_list<int> types) {
  for (const int t : types) {
    if (t == type) return true;
  }
  return false;
}

// Reduces a locale comparison to -1, 0 or 1, which leaves -2 free to mean "not comparable" in
// compareFieldsValues.
int sign(double value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

long long wholeMinutes(std::string_view text) {
  TDateTime value = 0;
  if (!tryLocalStrToDateTime(text, value)) value = 0;
  // Rounding absorbs the inexact fractions of a day: 06:30 is about 0.2708333 and gives 390
  // minutes, and 06:30:40 gives 391. A text that is no date or time counts as 0.
  return std::llround(value * MinsPerDay);
}

long double numberOf(std::string_view text) {
  long double value = 0;
  // A text that is no number counts as 0, so against a numeric field "abc" compares equal to "0".
  if (!TextToFloat(text, value, LocaleDecimalSeparator())) value = 0;
  return value;
}

}  // namespace

// ---- Server texts ---------------------------------------------------------------------------------------

std::string FloatSrvToClient(std::string_view text) { return replaceFirst(text, '.', LocaleDecimalSeparator()); }

std::string FloatClientToSrv(std::string_view text) { return replaceFirst(text, LocaleDecimalSeparator(), '.'); }

TDateTime IntDateSrvToClient(std::string_view text, TDateTime defaultValue) {
  // The length is checked before the cuts because substr throws when its start lies beyond the
  // end. Characters after the eighth are ignored: "05032024140700" gives 5 March 2024.
  if (text.size() <= 7 || text.size() > 18) return defaultValue;
  TDateTime date = 0;
  return serverDate(text, date) ? date : defaultValue;
}

TDateTime IntTimeSrvToClient(std::string_view text, TDateTime defaultValue) {
  if (text.size() != 6) return 0;
  TDateTime time = 0;
  return serverTime(text, time) ? time : defaultValue;
}

TDateTime IntDateTimeSrvToClient(std::string_view text, TDateTime defaultValue) {
  if (text.size() == 8) return IntDateSrvToClient(text, defaultValue);
  if (text.size() <= 13) return defaultValue;
  TDateTime date = 0;
  TDateTime time = 0;
  if (!serverDate(text.substr(0, 8), date) || !serverTime(text.substr(8, 6), time)) return defaultValue;
  // The fraction of a TDateTime counts forward from midnight even when the day number is negative,
  // so the time is subtracted there: day -1 at 06:00 is -1 - 0.25 = -1.25, whereas adding would
  // give -0.75, which is 18:00 on day 0.
  return date >= 0 ? date + time : date - time;
}

std::string IntDateClientToSrv(TDateTime date) {
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d%02d%04d", day, month, year);
  return buffer;
}

std::string IntTimeClientToSrv(TDateTime time) {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeTime(time, hour, minute, second, millisecond);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d%02d00", hour, minute);
  return buffer;
}

std::string IntDateTimeClientToSrv(TDateTime dateTime) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeDateTime(dateTime, year, month, day, hour, minute, second, millisecond);
  char buffer[24];
  // The seconds are written as 00 and are not rounded into the minute: 5 March 2024 14:07:59
  // becomes "05032024140700".
  std::snprintf(buffer, sizeof buffer, "%02d%02d%04d%02d%02d00", day, month, year, hour, minute);
  return buffer;
}

std::string DateSrvToClient(std::string_view text) {
  return text.size() > 7 ? DateToStr(IntDateSrvToClient(text, 0)) : std::string();
}

std::string TimeSrvToClient(std::string_view text) {
  return text.size() > 5 ? TimeToStr(IntTimeSrvToClient(text, 0)) : std::string();
}

std::string DateTimeSrvToClient(std::string_view text) {
  return text.size() > 13 ? DateTimeToStr(IntDateTimeSrvToClient(text, 0)) : std::string();
}

bool tryLocalStrToDateTime(std::string_view text, TDateTime& value) {
  // Blank text is refused before any format is tried. After that a conversion error moves on to
  // the next format, while other exceptions reach the caller. The value is assigned only on
  // success.
  if (text.find_first_not_of(' ') == text.npos) return false;
  // A date with an optional time, else a time alone.
  for (const char* format : {"c", "tt", "t"}) {
    try {
      value = FormatStrToDateTime(format, text);
      return true;
    } catch (const EConvertError&) {
    }
  }
  return false;
}

// ---- Field types, actions, comparison -------------------------------------------------------------------

std::uint8_t QERNFieldTypeToInt(int fieldType) { return static_cast<std::uint8_t>(fieldType + 1); }

// The mask drops the high bit, so 0x85 and 0x05 both give type 4. Byte 0 gives -1.
int IntToQERNFieldType(std::uint8_t wireByte) { return (wireByte & 0x7F) - 1; }

TQERNAction getQERNAction(const void* oldRecord, const void* newRecord) {
  if (oldRecord != nullptr && newRecord != nullptr) return qaUpdate;
  if (newRecord != nullptr) return qaInsert;
  if (oldRecord != nullptr) return qaDelete;
  return qaNone;
}

int compareFieldsValues(int type1, std::string_view value1, int type2, std::string_view value2) {
  if (type1 == kQERNFieldNotComparable || type2 == kQERNFieldNotComparable) return -2;
  // NUL is tested before empty, which fixes the order as NUL, then empty, then everything else:
  // NUL against an empty value gives -1.
  const bool nul1 = isQERNNul(value1);
  const bool nul2 = isQERNNul(value2);
  if ((nul1 && nul2) || (value1.empty() && value2.empty())) return 0;
  if (nul1) return -1;
  if (nul2) return 1;
  if (value1.empty()) return -1;
  if (value2.empty()) return 1;

  try {
    // The first type leads the choice and the second must fit it. A date against a time fits
    // neither group and is compared as text.
    const bool asDates =
        (isOneOfTypes(type1, {kQERNFieldDate, kQERNFieldDateTime}) &&
         isOneOfTypes(type2, {kQERNFieldText, kQERNFieldDate, kQERNFieldDateTime})) ||
        (type1 == kQERNFieldTime && isOneOfTypes(type2, {kQERNFieldTime, kQERNFieldText}));
    if (asDates) {
      const long long minutes1 = wholeMinutes(value1);
      const long long minutes2 = wholeMinutes(value2);
      return minutes1 == minutes2 ? 0 : minutes1 < minutes2 ? -1 : 1;
    }
    if (isOneOfTypes(type1, {kQERNFieldInteger, kQERNFieldFloat}) &&
        isOneOfTypes(type2, {kQERNFieldText, kQERNFieldInteger, kQERNFieldFloat})) {
      // Equal texts need no parsing. Different texts can still be equal as numbers, such as "1"
      // and "01".
      if (value1 == value2) return 0;
      const long double number1 = numberOf(value1);
      const long double number2 = numberOf(value2);
      return number1 == number2 ? 0 : number1 < number2 ? -1 : 1;
    }
  } catch (const Exception&) {
    // Compared as texts below.
  }

  // One wide value is enough to convert both, so that the two are compared in the same encoding.
  if (isQERNWide(value1) || isQERNWide(value2)) {
    return sign(localeCompareW(QERNWideToWide(value1), QERNWideToWide(value2), true));
  }
  return sign(localeCompareA(value1, value2, true));
}

}  // namespace vd
