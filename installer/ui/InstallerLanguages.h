// The languages the installer offers on its welcome page, and the three-letter Windows abbreviations that
// name the language files ("VendaloreInstall.ENU") and the licence texts' language. Ask here when a locale
// id has to become a language name or a file-name code.
#pragma once

#include <string>
#include <vector>

namespace vd {

struct TInstallerLanguage {
  int locale = 0;       // the Windows locale id
  std::u16string name;  // in the user's default language: "German (Germany)"
};

// The locale ids 1033, 1029, 1037, 1031, 1045, 1034 and 1049, in this order, each with its name.
std::vector<TInstallerLanguage> installerLanguages();

// The entry to select first: the last whose name starts with the name of the user's default language,
// else the first (0). -1 for an empty list.
int defaultLanguageIndex(const std::vector<TInstallerLanguage>& languages);

// The Windows three-letter abbreviation of the locale's language ("ENU" for 1033, "DEU" for 1031); for a
// locale outside the installer's own, the language's two-letter code and the first letter of its country,
// in capitals; empty for a locale ICU does not know.
std::string windowsLanguageAbbreviation(int locale);

}  // namespace vd

class QComboBox;

namespace vd {

// Fills the box with the installer's languages (the locale id as each entry's data) and selects the
// default one.
void fillLanguageBox(QComboBox& box);

}  // namespace vd
