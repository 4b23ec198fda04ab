/*
 * Checks that the version stamp of a help file is looked for in its last 20 bytes only, and that a
 * file without a complete stamp there, or no file at all, gives an empty text.
 */
#include "lib/common/HelpUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

TEST(GetVersionOfCHM, ReadsTheStampInTheLast20Bytes) {
  const fs::path folder = test::makeTempFolder();
  const std::string body(200, 'x');
  struct Case {
    std::string content;
    std::string expected;
    const char* why;
  } cases[] = {
      {body + "Version [4.2.1]", "4.2.1", "stamp at the end"},
      {body + "Version [12.3.4.567]", "12.3.4.567", "stamp filling all 20 bytes"},
      {body + "Version [1.2.3.4.5.6.7]", "", "stamp starting before the last 20 bytes"},
      {body + "Version [4.2.1]\n", "4.2.1]", "only the very last byte is dropped"},
      {body + "Version []", "", "empty version"},
      {body + "Version [", "", "stamp without anything after it"},
      {body, "", "no stamp"},
      {"Version [1]", "", "file shorter than 20 bytes"},
      {"", "", "empty file"},
  };
  for (const auto& c : cases) {
    const fs::path file = folder / "help.chm";
    // The unnamed stream closes at the end of this statement, so the content is written out before
    // the next line reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(GetVersionOfCHM(file), c.expected) << c.why;
  }
  EXPECT_EQ(GetVersionOfCHM(folder / "missing.chm"), "");
  EXPECT_EQ(GetVersionOfCHM(folder), "") << "a folder";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vd
