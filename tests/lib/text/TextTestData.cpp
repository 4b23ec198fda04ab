/*
 * Locates and reads the sample files of the text tests, starting from this source's own folder,
 * and converts between UTF-8 and UTF-16.
 */
#include "tests/lib/text/TextTestData.h"

#include "platform/CodePage.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace vd::test {

std::filesystem::path textTestData(const char* subfolder) {
  return sourceFolder(__FILE__) / "data" / subfolder;
}

std::string readTestFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // EXPECT_TRUE records the failure but does not leave the function, so the return below still
  // runs.
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::u16string W(std::string_view utf8) { return platform::toWide(utf8, platform::CP_UTF8); }
std::string U(std::u16string_view text) { return platform::fromWide(text, platform::CP_UTF8); }
std::u16string ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

}  // namespace vd::test
