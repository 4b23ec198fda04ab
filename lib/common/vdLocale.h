// The locale watcher: TvdLocale holds the week layout and the right-to-left flags that controls ask for, and
// refreshes the day and month names when the system's settings change. The program's own date and time
// formats, which the process-wide settings take at start, are in vdFormatSettings.h (checkDates).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

#include "lib/common/vdFormatSettings.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/common/vdSystem.h"

namespace vd {

// Replaces the day and month names of the process-wide settings by the locale's (-1: the user's default);
// a name the locale lacks keeps the old one. Hebrew short day names become the day's single letter.
void checkLocaleDaynames(LCID locale = static_cast<LCID>(-1));

// Day numbers: 0 is Sunday.
using TvdWeekDays = std::bitset<7>;

class TvdLocale : public TObject {
 public:
  // First day of the week 1 (Monday), working days Monday to Friday.
  TvdLocale();

  // Whether the program's interface runs right to left: the default direction of texts without strongly
  // directional characters and the switch that mirrors layouts. Nothing in this system sets it.
  bool RightToLeftInterface() const { return rightToLeftInterface_; }
  uint8_t FirstDayOfWeek() const { return firstDayOfWeek_; }
  // Takes the day modulo 7 and fills the day order.
  void SetFirstDayOfWeek(uint8_t day);
  // Entry i is (i + first day) mod 7.
  const std::array<uint8_t, 7>& DayOrder() const { return dayOrder_; }
  TvdWeekDays WorkingDays() const { return workingDays_; }
  // Whether the system can show Hebrew or Arabic text (ICU carries either language).
  bool RTLLanguagesInstalled() const { return rtlLanguagesInstalled_; }

  // Call when the system reports a change of its regional settings: re-reads the day and month names. A
  // failure is reported through the exception report slots and goes no further.
  void SettingsChanged() noexcept;

 private:
  bool rightToLeftInterface_ = false;
  uint8_t firstDayOfWeek_ = 0;
  std::array<uint8_t, 7> dayOrder_{};
  TvdWeekDays workingDays_;
  bool rtlLanguagesInstalled_ = false;
};

// The process-wide locale watcher, created on first use and kept until the process ends.
TvdLocale& vdLocale();

}  // namespace vd
