// The sample files of the text-format tests under tests/lib/text/data (HTML pages, RTF, VDF and plain texts,
// pages in several encodings with the texts ICU's uconv reads from them).
#pragma once

#include <filesystem>
#include <string>

namespace vd::test {

// The folder tests/lib/text/data/<subfolder>.
std::filesystem::path textTestData(const char* subfolder);
// The bytes of a file; a failed read fails the calling test and gives nothing.
std::string readTestFile(const std::filesystem::path& path);

}  // namespace vd::test
