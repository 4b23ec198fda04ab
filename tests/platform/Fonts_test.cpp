#include "platform/Fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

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

}  // namespace
}  // namespace vd::platform
