// The test sandbox keeps every folder that programs write per user inside it: besides the platform's own root,
// Qt's settings (file dialogs), fontconfig's cache and the sound server's links go below HOME and the XDG
// folders, which would otherwise be the real home folder of whoever runs the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Sandbox.h"
#include "tests/support/TestSandbox.h"

namespace {

const char* const kHomeVariables[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                      "XDG_STATE_HOME", "XDG_CACHE_HOME",  "XDG_RUNTIME_DIR"};

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool inside(const std::string& path, const std::filesystem::path& folder) {
  const std::string prefix = folder.string() + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

TEST(TestSandbox, HomeAndXdgFoldersLieInsideTheSandbox) {
  // The test main's sandbox, which every test of the program runs in.
  const std::filesystem::path outer = vd::platform::sandboxRoot();
  for (const char* name : kHomeVariables) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(inside(variable(name), outer)) << variable(name);
    EXPECT_TRUE(std::filesystem::is_directory(variable(name)));
  }
}

TEST(TestSandbox, ANestedSandboxMovesTheFoldersAndPutsThemBack) {
  std::string before[std::size(kHomeVariables)];
  for (size_t i = 0; i < std::size(kHomeVariables); ++i) before[i] = variable(kHomeVariables[i]);
  {
    vd::test::TestSandbox nested;
    for (const char* name : kHomeVariables) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(inside(variable(name), nested.root())) << variable(name);
    }
    EXPECT_EQ(std::filesystem::status(variable("XDG_RUNTIME_DIR")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
  }
  for (size_t i = 0; i < std::size(kHomeVariables); ++i) EXPECT_EQ(variable(kHomeVariables[i]), before[i]);
}

}  // namespace
