// The daylight-saving rule of "Israel Standard Time", which follows the Hebrew calendar and so changes every
// year: computes the year's start and end days and writes them into the time zone's registry record. Call
// setDaylightSavingToRegistry at every start of the installer with the current date.
#pragma once

#include <array>
#include <cstdint>

namespace vd {

inline constexpr int32_t HalakimPerDay = 25920;
inline constexpr int32_t HalakimPerLunarMonth = 765433;
inline constexpr int32_t HalakimPerMetonicCycle = 179876755;
inline constexpr int32_t NewMoonOfCreation = 31524;
inline constexpr int32_t HebrewDayOffset = 2067022;  // added to a date's day number (0 = 1899-12-30)

struct TMolad {
  int32_t day = 0;      // Hebrew day count
  int32_t halakim = 0;  // within the day, 0 to 25919
  int32_t metonicYear = 0;
  int32_t metonicCycle = 0;
};

TMolad MoladOfMetonicCycle(int32_t cycle);
// The first Tishri molad whose day is later than hebrewDay - 74.
TMolad FindTishriMolad(int32_t hebrewDay);
// The Tishri molad's day as a date (whole days).
double findTishriStartDateTime(int32_t date);
// The start day (a Friday) of the date's year and the end day (a Sunday) belonging to the date.
double daylightSavingStart(double date);
double daylightSavingEnd(double date);

// The time zone record (REG_TZI_FORMAT, 44 bytes) for a date.
std::array<uint8_t, 44> daylightSavingRecord(double date);
// Writes it as "TZI" of the machine's "Israel Standard Time" key when that key exists; errors are swallowed.
void setDaylightSavingToRegistry(double date);

}  // namespace vd
