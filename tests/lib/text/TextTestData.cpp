#include "tests/lib/text/TextTestData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace vd::test {

std::filesystem::path textTestData(const char* subfolder) {
  return std::filesystem::path(__FILE__).parent_path() / "data" / subfolder;
}

std::string readTestFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vd::test
