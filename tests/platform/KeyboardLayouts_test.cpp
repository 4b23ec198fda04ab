/*
 * Checks which keyboard layouts are found and which of them count as right-to-left. The fixture
 * gives each test its own folder with a configuration file path, and the tests steer the result
 * through that file and through XKB_DEFAULT_LAYOUT, which takes precedence when it is not empty.
 */
#include "platform/KeyboardLayouts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/TestSandbox.h"

namespace vd::platform {
namespace {

// The environment belongs to the whole process, so the variable is cleared before each test,
// against a value from the user's session, and after it, so that later tests do not see it.
class KeyboardLayoutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("XKB_DEFAULT_LAYOUT");
    folder_ = test::makeTempFolder();
    file_ = folder_ / "keyboard";
  }
  void TearDown() override {
    ::unsetenv("XKB_DEFAULT_LAYOUT");
    std::filesystem::remove_all(folder_);
  }
  // Opening the stream truncates the file, so a second call replaces the earlier configuration.
  void writeConfig(const std::string& text) { std::ofstream(file_) << text; }

  std::filesystem::path folder_;
  std::filesystem::path file_;
};

TEST_F(KeyboardLayoutsTest, ReadsTheLayoutsOfTheEnvironmentElseOfTheConfigurationFile) {
  using Layouts = std::vector<std::string>;
  struct Case {
    const char* environment;  // nullptr: not set
    std::string config;       // empty: no file
    Layouts layouts;
  };
  // In the second case the commented line is skipped, and 'de , ara(digits) ,' splits at its
  // commas into "de", "ara(digits)" and an empty piece: blanks are trimmed, the empty piece is
  // dropped and the variant in parentheses stays.
  const Case cases[] = {
      {nullptr, "XKBMODEL=\"pc105\"\nXKBLAYOUT=\"us,il\"\nXKBVARIANT=\",\"\n", Layouts{"us", "il"}},
      {nullptr, "# XKBLAYOUT=\"ara\"\n  export XKBLAYOUT='de , ara(digits) ,'\n", Layouts{"de", "ara(digits)"}},
      {nullptr, "XKBLAYOUT=us\nXKBLAYOUT=ir\n", Layouts{"ir"}},  // the last assignment wins
      {nullptr, "XKBLAYOUTS=\"il\"\nXKBVARIANT=\"il\"\n", Layouts{}},
      {nullptr, "", Layouts{}},
      {"fr,sy", "XKBLAYOUT=\"us\"\n", Layouts{"fr", "sy"}},  // the environment comes first
      {"", "XKBLAYOUT=\"us\"\n", Layouts{"us"}},             // an empty variable counts as unset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    // A case with an empty config expects no file at all, so the previous case's file has to go
    // first.
    std::filesystem::remove(file_);
    if (!c.config.empty()) writeConfig(c.config);
    if (c.environment)
      ::setenv("XKB_DEFAULT_LAYOUT", c.environment, 1);
    else
      ::unsetenv("XKB_DEFAULT_LAYOUT");
    EXPECT_EQ(keyboardLayouts(file_), c.layouts);
  }
}

TEST_F(KeyboardLayoutsTest, HebrewArabicPersianAndUrduLayoutsWriteRightToLeft) {
  const struct {
    const char* layout;
    bool rightToLeft;
  } cases[] = {
      {"il", true},  {"ara", true}, {"ir", false}, {"af", false},          {"pk", false},         {"sy", true},
      {"iq", true},  {"us", false}, {"de", false}, {"il(phonetic)", true}, {"ara(azerty)", true}, {"", false},
      {"ru", false}, {"is", false}, {"ill", false},  // near misses
  };
  for (const auto& c : cases) EXPECT_EQ(keyboardLayoutIsRTL(c.layout), c.rightToLeft) << c.layout;

  writeConfig("XKBLAYOUT=\"us,il\"\n");
  EXPECT_TRUE(keyboardLayoutsHasRTL(file_));
  writeConfig("XKBLAYOUT=\"us,de\"\n");
  EXPECT_FALSE(keyboardLayoutsHasRTL(file_));
  ::setenv("XKB_DEFAULT_LAYOUT", "ara", 1);
  // The file still says "us,de" here, so only the environment can make this true.
  EXPECT_TRUE(keyboardLayoutsHasRTL(file_));
  ::unsetenv("XKB_DEFAULT_LAYOUT");
  EXPECT_FALSE(keyboardLayoutsHasRTL(folder_ / "missing"));
}

}  // namespace
}  // namespace vd::platform
