/*
 * Checks that the per-user and system folders lie in the current sandbox, follow it when a nested
 * one takes over, and that the program folder can be overridden and reset.
 */
#include "platform/SpecialFolders.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/Identity.h"
#include "platform/Sandbox.h"
#include "tests/support/TestSandbox.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;

// Compares whole path parts without touching the disk: /a/bc against /a/b gives ../bc and is
// outside, though the text begins alike. The folder itself gives "." and counts as inside.
bool isInside(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

TEST(SpecialFolders, AllButTheProgramFolderLieInTheSandboxAndExist) {
  test::TestSandbox sandbox;
  const SpecialFolder inSandbox[] = {SpecialFolder::documents,    SpecialFolder::appData,
                                     SpecialFolder::localAppData, SpecialFolder::commonAppData,
                                     SpecialFolder::temp,         SpecialFolder::system};
  std::set<fs::path> seen;
  for (auto folder : inSandbox) {
    const auto path = specialFolder(folder);
    EXPECT_TRUE(isInside(path, sandbox.root())) << path;
    EXPECT_TRUE(fs::is_directory(path)) << path;
    EXPECT_TRUE(path.has_filename()) << "no trailing separator: " << path;
    EXPECT_TRUE(seen.insert(path).second) << "each folder is a folder of its own: " << path;
  }
}

TEST(SpecialFolders, FollowTheSandboxWhenItMoves) {
  // Asking once before the nested sandbox exists would expose a path that is kept from the first
  // call.
  const auto before = specialFolder(SpecialFolder::documents);
  test::TestSandbox sandbox;
  EXPECT_NE(specialFolder(SpecialFolder::documents), before);
  EXPECT_TRUE(isInside(specialFolder(SpecialFolder::documents), sandbox.root()));
}

TEST(SpecialFolders, TheProgramFolderIsTheExecutablesUnlessSet) {
  EXPECT_EQ(specialFolder(SpecialFolder::program), executablePath().parent_path());
  // The trailing slash matters: paths with and without it compare unequal, so the setter or the
  // lookup has to drop it.
  setProgramFolder("/opt/vendalore/");
  EXPECT_EQ(specialFolder(SpecialFolder::program), fs::path("/opt/vendalore"));
  // An empty path drops the override, which also keeps this process-wide setting from reaching
  // later tests.
  setProgramFolder({});
  EXPECT_EQ(specialFolder(SpecialFolder::program), executablePath().parent_path());
}

}  // namespace
}  // namespace vd::platform
