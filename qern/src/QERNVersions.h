// Versions as the framework compares and reads them: "3.10.0.1" style texts compared part by part, the
// version of a file (its version resource, or what its kind carries, or its size), and what the program does
// when the server announces a newer version or refuses this one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vd {

inline constexpr const char* SQERNNewerVersion =
    "Server is announcing that there is a  newer version of %s. You are using %s but the server prefers  %s. "
    "We strongly suggest you visit %s to retrieve a new updated version.";
inline constexpr const char* SQERNVisitForNewVersion = " Visit %s to retrieve a new updated version.";

// The identifiers of the two questions, for scripts and tests.
inline constexpr const char* kQuestionNewerVersion = "qern.newerVersion";
inline constexpr const char* kQuestionInvalidVersion = "qern.invalidVersion";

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

// When the application's version is lower than the server's, offers the newer version; on yes opens the
// download address with "?dataVersion=" and the data version. Always true.
bool checkVersion(std::string_view serverVersion, std::string_view downloadAddress, std::string_view dataVersion);
// Tells the user the server refused this version and offers the download; then asks the application to end
// and raises EAbort.
[[noreturn]] void invalidVersion(std::string_view message, std::string_view serverVersion,
                                 std::string_view downloadAddress, std::string_view dataVersion);

}  // namespace vd
