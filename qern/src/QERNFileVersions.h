// Versions as the framework compares and reads them: "3.10.0.1" style texts compared part by part, and the
// version of a file (its version resource, or what its kind carries, or its size).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vd {

// The dot-separated part at the index read as an integer; 0 when missing or not a number.
int getPart(std::string_view version, int index);
// Whether version a is lower than b. A size version (ending in "b") is lower than every version that
// differs from it; otherwise parts 0 to 9 are compared as numbers (missing parts count as 0).
bool isLowerVersion(std::string_view a, std::string_view b);

// The file's version: "%u.%u.%u.%u" from its version resource; else by extension: ".lng" the language
// file's number, ".chm" the help file's stamp, ".adm"/".ad1" the date of the file's eighth line; when still
// empty, the file's size followed by "b" (empty for a missing file).
std::string GetFileVersion(const std::filesystem::path& fileName);
// The 2-byte number (low byte first) at offset 14, in decimal; empty when the file is shorter.
std::string getLangVersionInfo(const std::filesystem::path& fileName);
// The first 1,024 bytes as lines; the eighth, read as "m/d/yyyy - h:n", written "y.m.d.hh"; empty when there
// are fewer than 8 lines or the line is no such date.
std::string GetVersionOfADM(const std::filesystem::path& fileName);
// The file size followed by "b"; empty for a missing file.
std::string GetVersionOfFile(const std::filesystem::path& fileName);

}  // namespace vd
