// The client's language files beside the program: the folder "languages" with the language files and its
// folder "build" of compiled language files. Both are reached from the program folder through the confined
// folder (lib/common/vdConfinedFolder.h), so that a "languages" or "build" that is a link to a folder elsewhere
// is refused instead of followed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vd {

inline constexpr char kLanguagesFolderName[] = "languages";
inline constexpr char kLanguagesBuildFolderName[] = "build";

// Deletes every file of "languages" and of "languages/build" in the program folder (a link there goes itself,
// never what it leads to; the folders stay, and so do the folders in them). A folder that is a link, or that
// lies elsewhere, is not emptied: the answer says for each such folder what was refused and why (empty when
// both were emptied or do not exist).
std::vector<std::string> emptyLanguageFolders(const std::filesystem::path& programFolder);

}  // namespace vd
