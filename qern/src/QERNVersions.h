// What the program does when the server announces a newer version or refuses this one. How versions are
// compared and read from files is in QERNFileVersions.h.
#pragma once

#include <string>
#include <string_view>

#include "qern/src/QERNFileVersions.h"

namespace vd {

inline constexpr const char* SQERNNewerVersion =
    "Server is announcing that there is a  newer version of %s. You are using %s but the server prefers  %s. "
    "We strongly suggest you visit %s to retrieve a new updated version.";
inline constexpr const char* SQERNVisitForNewVersion = " Visit %s to retrieve a new updated version.";

// The identifiers of the two questions, for scripts and tests.
inline constexpr const char* kQuestionNewerVersion = "qern.newerVersion";
inline constexpr const char* kQuestionInvalidVersion = "qern.invalidVersion";

// When the application's version is lower than the server's, offers the newer version; on yes opens the
// download address with "?dataVersion=" and the data version. Always true.
bool checkVersion(std::string_view serverVersion, std::string_view downloadAddress, std::string_view dataVersion);
// Tells the user the server refused this version and offers the download; then asks the application to end
// and raises EAbort.
[[noreturn]] void invalidVersion(std::string_view message, std::string_view serverVersion,
                                 std::string_view downloadAddress, std::string_view dataVersion);

}  // namespace vd
