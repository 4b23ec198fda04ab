// The welcome page's languages: their order, their Windows abbreviations, and the entry chosen for the
// user's default language.
#include "installer/ui/InstallerLanguages.h"

#include <gtest/gtest.h>

#include "lib/common/vdLocaleInfo.h"

namespace vd {
namespace {

// Checks the installer's language list and the entry preselected for the user's default locale.
// That default outlives a single test, so both tests change it through a scoped object whose
// destructor puts the earlier value back.
class DefaultLocale {
 public:
  explicit DefaultLocale(LCID locale) : previous_(userDefaultLCID()) { setUserDefaultLCID(locale); }
  ~DefaultLocale() { setUserDefaultLCID(previous_); }

 private:
  LCID previous_;
};

TEST(InstallerLanguages, SevenLanguagesInTheirOrderWithTheirAbbreviations) {
  DefaultLocale english(1033);
  const std::vector<TInstallerLanguage> languages = installerLanguages();
  // Stops here on a wrong size, since the loop indexes two seven-entry arrays by the list's own
  // size.
  ASSERT_EQ(languages.size(), 7u);
  const int order[] = {1033, 1029, 1037, 1031, 1045, 1034, 1049};
  const char* codes[] = {"ENU", "CSY", "HEB", "DEU", "PLK", "ESP", "RUS"};
  for (size_t i = 0; i < languages.size(); ++i) {
    EXPECT_EQ(languages[i].locale, order[i]);
    EXPECT_EQ(windowsLanguageAbbreviation(order[i]), codes[i]);
    EXPECT_FALSE(languages[i].name.empty());
  }
  EXPECT_EQ(languages[3].name, u"German (Germany)");
  EXPECT_EQ(windowsLanguageAbbreviation(0x7FFF), "");
}

TEST(InstallerLanguages, TheUsersLanguageIsChosenFirst) {
  struct Case {
    LCID user;
    int index;
    const char* why;
  };
  // 2057 and 1036 both expect 0, because English (1033) is also the first entry, used when nothing
  // matches.
  const Case cases[] = {
      {1031, 3, "German"},
      {2057, 0, "British English starts as English"},
      {1036, 0, "French is not offered: the first"},
      {1049, 6, "Russian"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DefaultLocale user(c.user);
    EXPECT_EQ(defaultLanguageIndex(installerLanguages()), c.index);
  }
  // An empty list has no first entry to fall back on, hence -1 rather than 0.
  EXPECT_EQ(defaultLanguageIndex({}), -1);
}

}  // namespace
}  // namespace vd
