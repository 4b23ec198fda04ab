// The sample files of the text-format tests under tests/lib/text/data (HTML pages, RTF, VDF and plain texts,
// pages in several encodings with the texts ICU's uconv reads from them).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vd::test {

// The folder tests/lib/text/data/<subfolder>.
std::filesystem::path textTestData(const char* subfolder);
// The bytes of a file; a failed read fails the calling test and gives nothing.
std::string readTestFile(const std::filesystem::path& path);

// The expected texts of the tests are written in UTF-8: W makes UTF-16 of them, U turns UTF-16 back.
std::u16string W(std::string_view utf8);
std::string U(std::u16string_view text);
// Each byte widened to one UTF-16 unit, for names and keywords that are ASCII by definition.
std::u16string ascii(std::string_view text);

}  // namespace vd::test
