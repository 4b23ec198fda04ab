#include "platform/Fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "tests/support/TestSandbox.h"

namespace vd::platform {
namespace {

TEST(Fonts, ListsTheInstalledFamiliesSortedAndOnce) {
  // fontconfig may write its cache; keep it out of the real home folder.
  const auto cache = test::makeTempFolder();
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  const auto families = installedFontFamilies();
  std::filesystem::remove_all(cache);

  // The build installs fonts-dejavu-core.
  EXPECT_NE(std::find(families.begin(), families.end(), "DejaVu Sans"), families.end());
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end()) << "a family listed twice";
  EXPECT_EQ(std::count(families.begin(), families.end(), ""), 0);
}

TEST(Fonts, FamilyWithoutFoundry) {
  const struct {
    std::string_view name, family;
  } cases[] = {
      {"Z003 [urw]", "Z003"},                 // a family two foundries make, as Qt lists it
      {"Nimbus Sans [UKWN]", "Nimbus Sans"},  // blanks in the family
      {"DejaVu Sans", "DejaVu Sans"},         // no foundry
      {"[urw]", "[urw]"},                     // nothing before the brackets: a name of its own
      {"Odd [a] Face", "Odd [a] Face"},       // brackets inside the name
      {"Odd [a] [b]", "Odd [a]"},             // only the last pair is a foundry
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(familyWithoutFoundry(c.name), c.family) << c.name;
}

// Families are found as fontconfig finds them: installed ones as themselves, the names its configuration maps
// to installed faces through those faces, and names it knows nothing of not at all. The build installs the
// DejaVu and URW base-35 fonts (tools/deps.sh).
TEST(Fonts, SystemFontFamilyFindsAFamilyAsFontconfigDoes) {
  const auto cache = test::makeTempFolder();
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  const struct {
    const char* name;
    const char* family;  // empty: nothing of its own
    const char* why;
  } cases[] = {
      {"DejaVu Sans", "DejaVu Sans", "installed"},
      {"dejavu sans", "DejaVu Sans", "in another case"},
      {"Z003", "Z003", "a family Qt lists with its foundry"},
      {"Z003 [urw]", "Z003", "as Qt lists it"},
      {"Courier New", "Nimbus Mono PS", "a metric-compatible substitute"},
      {"courier new", "Nimbus Mono PS", "in another case"},
      {"CourierNew", "Nimbus Mono PS", "without blanks, as fontconfig compares families"},
      {"Times New Roman", "Nimbus Roman", "a metric-compatible substitute"},
      {"Arial", "Nimbus Sans", "a metric-compatible substitute"},
      {"No Such Font", "", "unknown: the default face, nothing of its own"},
      {"", "", "no name"},
  };
  for (const auto& c : cases) EXPECT_EQ(systemFontFamily(c.name), c.family) << c.name << ": " << c.why;
  // A generic family, and a name the configuration files under one, show in a face of that family.
  const std::string monospace = systemFontFamily("monospace");
  EXPECT_FALSE(monospace.empty());
  EXPECT_EQ(systemFontFamily("Consolas"), monospace);
  EXPECT_FALSE(systemFontFamily("serif").empty());
  EXPECT_NE(systemFontFamily("serif"), systemFontFamily("monospace"));
  std::filesystem::remove_all(cache);
}

}  // namespace
}  // namespace vd::platform
