#include "lib/common/vdLocale.h"

#include <unicode/uloc.h>

#include <cstring>
#include <mutex>

#include "lib/common/vdExceptionHooks.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// The format without its year: the first " yyyy", else " yy", else " y", letter case ignored.
std::string withoutYear(const std::string& format) {
  const std::string lower = lowerAscii(format);
  for (const char* year : {" yyyy", " yy", " y"}) {
    const size_t at = lower.find(year);
    if (at != std::string::npos) return format.substr(0, at) + format.substr(at + std::strlen(year));
  }
  return format;
}

// ":mm" and ":m" become ":nn" and ":n".
std::string minutesAsN(std::string format) {
  for (size_t at = format.find(':'); at != std::string::npos; at = format.find(':', at + 1)) {
    for (size_t k = at + 1; k < format.size() && k <= at + 2 && lowerAscii(format[k]) == 'm'; ++k) format[k] = 'n';
  }
  return format;
}

TvdInternalDateFormats& internalFormats() {
  static TvdInternalDateFormats formats;
  return formats;
}

bool icuHasLanguage(const char* wanted) {
  const int32_t count = uloc_countAvailable();
  for (int32_t k = 0; k < count; ++k) {
    char language[ULOC_LANG_CAPACITY] = {};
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

TvdInternalDateFormats checkDates(TFormatSettings& settings) {
  TvdInternalDateFormats formats;
  formats.LocaleLongDateWithoutYear = withoutYear(settings.LongDateFormat);
  formats.LocaleShortTimeFormat = minutesAsN(settings.ShortTimeFormat);

  const std::string shortDate = lowerAscii(settings.ShortDateFormat);
  const size_t month = shortDate.find('m');
  const size_t day = shortDate.find('d');
  const bool monthFirst = month != std::string::npos && (day == std::string::npos || month < day);

  const char separator = settings.DateSeparator == '-' || settings.DateSeparator == '/' ? settings.DateSeparator : '.';
  const std::string date = std::string(monthFirst ? "m" : "d") + separator + (monthFirst ? "d" : "m") + separator + "yyyy";

  settings.DateSeparator = separator;
  settings.TimeSeparator = ':';
  settings.ShortDateFormat = date;
  settings.LongDateFormat = date;
  settings.ShortTimeFormat = "h:nn";
  settings.LongTimeFormat = "hh:nn";

  formats.ShortDateFormat = date;
  formats.DateTimeFormat = "ddd " + date + " h:nn";
  formats.ShortTimeFormat = "h:nn";
  formats.DateSeparator = separator;
  formats.TimeSeparator = ':';
  return formats;
}

void applyStartDateFormats(TFormatSettings& settings) { internalFormats() = checkDates(settings); }

const TvdInternalDateFormats& vdInternalDateFormats() {
  FormatSettings();
  return internalFormats();
}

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
  for (size_t i = 0; i < dayOrder_.size(); ++i) dayOrder_[i] = static_cast<uint8_t>((i + firstDayOfWeek_) % 7);
}

void TvdLocale::SettingsChanged() noexcept {
  try {
    checkLocaleDaynames(static_cast<LCID>(-1));
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

TvdLocale& vdLocale() {
  static TvdLocale locale;
  return locale;
}

}  // namespace vd
