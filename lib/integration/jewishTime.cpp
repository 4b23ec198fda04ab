#include "lib/integration/jewishTime.h"

#include <cmath>

#include "lib/common/vdDateUtils.h"
#include "lib/common/vdExceptions.h"
#include "platform/Registry.h"

namespace vd {

namespace {

constexpr int kMonthsPerYear[19] = {12, 12, 13, 12, 12, 13, 12, 13, 12, 12, 13, 12, 12, 13, 12, 12, 13, 12, 13};
constexpr int kFriday = 6;  // DayOfWeek: 1 Sunday .. 7 Saturday
constexpr int kSunday = 1;

// Adds halakim to a molad and carries whole days into its day.
void addHalakim(TMolad& molad, int64_t halakim) {
  int64_t total = molad.halakim + halakim;
  molad.day += static_cast<int32_t>(total / HalakimPerDay);
  molad.halakim = static_cast<int32_t>(total % HalakimPerDay);
}

// The SYSTEMTIME of a yearly rule: year 0, the day's month, weekday (Sunday 0) and its occurrence in the
// month, at 2:00.
void putRuleDate(uint8_t* out, double day) {
  int year = 0, month = 0, dayOfMonth = 0;
  DecodeDate(day, year, month, dayOfMonth);
  const uint16_t fields[8] = {0,
                              static_cast<uint16_t>(month),
                              static_cast<uint16_t>(DayOfWeek(day) - 1),
                              static_cast<uint16_t>((dayOfMonth - 1) / 7 + 1),
                              2,
                              0,
                              0,
                              0};
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<uint8_t>(fields[i]);
    out[2 * i + 1] = static_cast<uint8_t>(fields[i] >> 8);
  }
}

void putInt32(uint8_t* out, int32_t value) {
  auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// A date outside 0001-01-01 .. 9999-12-31 has no weekday: stepping back to a Sunday would never end.
void checkDate(double date) {
  if (DayOfWeek(date) == 0) throw EConvertError(SDateEncodeError);
}

}  // namespace

// The cycle's first molad in halakim is 31524 + cycle * 179876755, which leaves 32 bits after a few dozen
// cycles; it is computed in 16-bit halves so that every step stays small.
TMolad MoladOfMetonicCycle(int32_t cycle) {
  uint32_t low = static_cast<uint32_t>(NewMoonOfCreation) + static_cast<uint32_t>(cycle) * 45971u;
  uint32_t high = (low >> 16) + static_cast<uint32_t>(cycle) * 2744u;
  uint32_t dayHigh = high / HalakimPerDay;
  high %= HalakimPerDay;
  uint32_t rest = (high << 16) | (low & 0xFFFFu);
  uint32_t dayLow = rest / HalakimPerDay;
  TMolad molad;
  molad.halakim = static_cast<int32_t>(rest % HalakimPerDay);
  molad.day = static_cast<int32_t>((dayHigh << 16) | dayLow);
  molad.metonicCycle = cycle;
  return molad;
}

TMolad FindTishriMolad(int32_t hebrewDay) {
  int32_t cycle = (hebrewDay + 310) / 6940;
  TMolad molad = MoladOfMetonicCycle(cycle);
  while (molad.day < hebrewDay - 6940 + 310) {
    ++cycle;
    addHalakim(molad, HalakimPerMetonicCycle);
  }
  molad.metonicCycle = cycle;
  int year = 0;
  while (molad.day <= hebrewDay - 74) {
    addHalakim(molad, static_cast<int64_t>(kMonthsPerYear[year]) * HalakimPerLunarMonth);
    ++year;
    if (year >= 19) break;
  }
  molad.metonicYear = year;
  return molad;
}

double findTishriStartDateTime(int32_t date) {
  return static_cast<double>(FindTishriMolad(date + HebrewDayOffset).day - HebrewDayOffset);
}

double daylightSavingStart(double date) {
  checkDate(date);
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  double start = EncodeDate(year, 4, 2);
  while (DayOfWeek(start) != kFriday) start -= 1;
  return start;
}

double daylightSavingEnd(double date) {
  checkDate(date);
  double end = findTishriStartDateTime(static_cast<int32_t>(std::trunc(date))) + 10;
  while (DayOfWeek(end) != kSunday) end -= 1;
  return end;
}

std::array<uint8_t, 44> daylightSavingRecord(double date) {
  std::array<uint8_t, 44> record{};
  putInt32(record.data(), -120);     // Bias
  putInt32(record.data() + 4, 0);    // StandardBias
  putInt32(record.data() + 8, -60);  // DaylightBias
  putRuleDate(record.data() + 12, daylightSavingEnd(date));
  putRuleDate(record.data() + 28, daylightSavingStart(date));
  return record;
}

void setDaylightSavingToRegistry(double date) {
  try {
    std::array<uint8_t, 44> record = daylightSavingRecord(date);
    platform::RegKey key;
    if (platform::RegKey::root(platform::RegRoot::LocalMachine)
            .open(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\Israel Standard Time",
                  platform::RegAccess::ReadWrite, key) != platform::RegResult::Success)
      return;
    key.writeBinary(u"TZI", record);
  } catch (...) {
    // The caller learns nothing: a date outside the calendar or a refused write leaves the record as it was.
  }
}

}  // namespace vd
