// The fixed text forms in which the server sends and takes numbers, dates and times, the numbering of
// field types on the wire, the change action of a record, and the comparison of field values that
// criteria use. Server forms: date "ddmmyyyy", time "hhnnss", date-time "ddmmyyyyhhnnss", numbers with a
// decimal point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/common/vdDateUtils.h"

namespace vd {

// ---- Server texts ---------------------------------------------------------------------------------------

// "." becomes the locale's decimal separator (the first one only), and back.
std::string FloatSrvToClient(std::string_view text);
std::string FloatClientToSrv(std::string_view text);

// Day (1-2), month (3-4), year (5-8) of a text of 8 to 18 characters; the default for any other length or
// fields that form no date.
TDateTime IntDateSrvToClient(std::string_view text, TDateTime defaultValue);
// Hours, minutes, seconds of a text of exactly 6 characters (the default when they form no time); 0 for
// any other length.
TDateTime IntTimeSrvToClient(std::string_view text, TDateTime defaultValue);
// 8 characters: the date alone; 9 to 13: the default; longer: the date of the first 8 characters with the
// time of characters 9-14 (added to dates from the day count's zero on, subtracted before it). The default
// when either part forms no date or time.
TDateTime IntDateTimeSrvToClient(std::string_view text, TDateTime defaultValue);

// "ddmmyyyy", "hhnn00" and "ddmmyyyyhhnn00".
std::string IntDateClientToSrv(TDateTime date);
std::string IntTimeClientToSrv(TDateTime time);
std::string IntDateTimeClientToSrv(TDateTime dateTime);

// Server texts for display: the short date format (texts over 7 characters), the long time format (over 5)
// and the default date-time display (over 13); empty otherwise.
std::string DateSrvToClient(std::string_view text);
std::string TimeSrvToClient(std::string_view text);
std::string DateTimeSrvToClient(std::string_view text);

// A date-time text in the program's local formats (the short date, optionally followed by a blank and the
// time); false when the text is none.
bool tryLocalStrToDateTime(std::string_view text, TDateTime& value);

// ---- Field types, actions, comparison -------------------------------------------------------------------

// Stored field types that comparisons know.
inline constexpr int kQERNFieldNotComparable = 1;
inline constexpr int kQERNFieldText = 2;
inline constexpr int kQERNFieldInteger = 4;
inline constexpr int kQERNFieldFloat = 5;
inline constexpr int kQERNFieldDate = 6;
inline constexpr int kQERNFieldDateTime = 7;
inline constexpr int kQERNFieldTime = 8;

// The wire byte of a stored type (type + 1), and the stored type of a wire byte (its low 7 bits - 1).
std::uint8_t QERNFieldTypeToInt(int fieldType);
int IntToQERNFieldType(std::uint8_t wireByte);

// The change action of a record from its old and new state.
enum TQERNAction : std::uint8_t { qaNone = 0, qaInsert = 1, qaUpdate = 2, qaDelete = 3 };
TQERNAction getQERNAction(const void* oldRecord, const void* newRecord);

// -2 when either type is not comparable; else -1, 0 or 1. The NUL string and the empty value sort first;
// dates and times compare by the minute, numbers by value, everything else as text ignoring case (in
// UTF-16 when either value is in the wide form).
int compareFieldsValues(int type1, std::string_view value1, int type2, std::string_view value2);

}  // namespace vd
