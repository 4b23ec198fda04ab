/*
 * Turns Windows locale ids into language names and short codes and fills the language box from
 * them, with ICU supplying the names. One fixed table sets both the order of the list and the
 * known abbreviations. Names are written in the user's default language, and defaultLanguageIndex
 * relies on that when it compares them with the name of that language.
 */
#include "installer/ui/InstallerLanguages.h"

#include <QComboBox>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>

#include "lib/common/vdLocaleInfo.h"

namespace vd {
namespace {

struct TAbbreviation {
  int locale;
  const char* code;
};

// The installer's languages in the order of the list, with the abbreviations Windows gives them.
constexpr TAbbreviation kLanguages[] = {
    {1033, "ENU"}, {1029, "CSY"}, {1037, "HEB"}, {1031, "DEU"}, {1045, "PLK"}, {1034, "ESP"}, {1049, "RUS"},
};

// The length is passed along because ICU's buffer need not end in a zero.
std::u16string toU16(const icu::UnicodeString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()), static_cast<size_t>(text.length()));
}

icu::Locale localeOf(int locale) { return icu::Locale(icuLocaleName(static_cast<LCID>(locale)).c_str()); }

}  // namespace

std::vector<TInstallerLanguage> installerLanguages() {
  const icu::Locale display = localeOf(static_cast<int>(userDefaultLCID()));
  std::vector<TInstallerLanguage> languages;
  for (const TAbbreviation& entry : kLanguages) {
    icu::UnicodeString name;
    localeOf(entry.locale).getDisplayName(display, name);
    languages.push_back({entry.locale, toU16(name)});
  }
  return languages;
}

int defaultLanguageIndex(const std::vector<TInstallerLanguage>& languages) {
  if (languages.empty()) return -1;
  const icu::Locale user = localeOf(static_cast<int>(userDefaultLCID()));
  icu::UnicodeString languageName;
  user.getDisplayLanguage(user, languageName);
  // For a German user this is "Deutsch", which starts "Deutsch (Deutschland)", the fourth entry,
  // so the result is 3.
  const std::u16string prefix = toU16(languageName);
  int found = 0;
  if (prefix.empty()) return found;
  for (size_t i = 0; i < languages.size(); ++i) {
    if (languages[i].name.starts_with(prefix)) found = static_cast<int>(i);
  }
  return found;
}

std::string windowsLanguageAbbreviation(int locale) {
  for (const TAbbreviation& entry : kLanguages) {
    if (entry.locale == locale) return entry.code;
  }
  const std::string name = icuLocaleName(static_cast<LCID>(locale));
  if (name.empty()) return {};
  const icu::Locale icuLocale(name.c_str());
  std::string code = icuLocale.getLanguage();
  const std::string country = icuLocale.getCountry();
  // For example, French in France gives "fr" and "FR", which become "FRF". A locale without a
  // country keeps the language code alone.
  if (!country.empty()) code += country.front();
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::toupper(c); });
  return code;
}

void fillLanguageBox(QComboBox& box) {
  const std::vector<TInstallerLanguage> languages = installerLanguages();
  box.clear();
  for (const TInstallerLanguage& language : languages) {
    box.addItem(QString::fromStdU16String(language.name), language.locale);
  }
  // Adding to an empty box already selects entry 0. Deselecting first makes the next call a real
  // change, so the box signals it even when the default is 0.
  box.setCurrentIndex(-1);
  box.setCurrentIndex(defaultLanguageIndex(languages));
}

}  // namespace vd
