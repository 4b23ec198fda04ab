/*
 * Day and month names come from GetLocaleNames and replace those in the process-wide format
 * settings. The one shared TvdLocale keeps the week layout, and its SettingsChanged runs the same
 * replacement for the user's default locale. Constructing that object leaves the names alone; they
 * change when checkLocaleDaynames or SettingsChanged is called.
 */
#include "lib/common/vdLocale.h"

#include <unicode/uloc.h>

#include <cstring>
#include <mutex>

#include "lib/common/vdExceptionHooks.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

bool icuHasLanguage(const char* wanted) {
  const int32_t count = uloc_countAvailable();
  for (int32_t k = 0; k < count; ++k) {
    char language[ULOC_LANG_CAPACITY] = {};
    // ICU functions return at once when the status already holds an error, so each locale starts
    // with a fresh one.
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(uloc_getAvailable(k), language, sizeof language, &status);
    if (U_SUCCESS(status) && std::strcmp(language, wanted) == 0) return true;
  }
  return false;
}

// The Hebrew short day names are the day's letter: ICU's narrow name without its geresh ("א׳" gives "א").
std::vector<std::string> hebrewDayLetters(LCID locale) {
  std::vector<std::string> letters = GetLocaleNames(locale, TLocaleNames::narrowDays);
  for (std::string& letter : letters) {
    std::u16string wide = platform::toWide(letter);
    std::erase_if(wide, [](char16_t c) { return c == 0x05F3 || c == 0x05F4 || c == u'\'' || c == u'"'; });
    letter = platform::fromWide(wide);
  }
  return letters;
}

}  // namespace

// Works on a copy and stores it once at the end, so an exception on the way leaves the
// process-wide settings as they were.
void checkLocaleDaynames(LCID locale) {
  TFormatSettings settings = FormatSettings();
  const auto replace = [locale](TLocaleNames kind, auto& target, const std::vector<std::string>* given = nullptr) {
    const std::vector<std::string> names = given != nullptr ? *given : GetLocaleNames(locale, kind);
    for (size_t k = 0; k < target.size() && k < names.size(); ++k) {
      if (!names[k].empty()) target[k] = names[k];
    }
  };
  replace(TLocaleNames::shortMonths, settings.ShortMonthNames);
  replace(TLocaleNames::longMonths, settings.LongMonthNames);
  replace(TLocaleNames::longDays, settings.LongDayNames);
  // Resolved first, because -1 stands for the default locale and would not itself equal
  // LOCALE_HEBREW.
  if (resolveLocale(locale) == LOCALE_HEBREW) {
    const std::vector<std::string> letters = hebrewDayLetters(locale);
    replace(TLocaleNames::shortDays, settings.ShortDayNames, &letters);
  } else {
    replace(TLocaleNames::shortDays, settings.ShortDayNames);
  }
  SetFormatSettings(settings);
}

TvdLocale::TvdLocale() {
  SetFirstDayOfWeek(1);
  for (int day = 1; day <= 5; ++day) workingDays_.set(static_cast<size_t>(day));
  rtlLanguagesInstalled_ = icuHasLanguage("he") || icuHasLanguage("ar");
}

void TvdLocale::SetFirstDayOfWeek(uint8_t day) {
  firstDayOfWeek_ = static_cast<uint8_t>(day % 7);
  // First day 1 gives the order 1, 2, 3, 4, 5, 6, 0.
  for (size_t i = 0; i < dayOrder_.size(); ++i) dayOrder_[i] = static_cast<uint8_t>((i + firstDayOfWeek_) % 7);
}

void TvdLocale::SettingsChanged() noexcept {
  try {
    checkLocaleDaynames(static_cast<LCID>(-1));
  } catch (...) {
    // An exception leaving a noexcept function would end the process, so it is reported here
    // instead.
    reportExceptionTakeCurrent();
  }
}

TvdLocale& vdLocale() {
  static TvdLocale locale;
  return locale;
}

}  // namespace vd
