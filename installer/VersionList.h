// The one reader of the server's version list, "versions.xml": the fetch that checks what the server sent,
// and the package tree that is built from the file ("continue", a tree shown anew), read it here, so that a
// file passes for every road or for none. Reading is a function from the file to the document or the reason
// it was refused.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "installer/VersionDownloadList.h"

namespace vd {

// The most "file" elements a version list may hold. Each becomes a row of the download list and a package
// file of its own; a list with more is no installation's and is refused before a tree is built from it.
inline constexpr size_t kMaxVersionListFiles = 100000;

// The list as read: none (with the reason, for the user's error text) when it cannot be a version list: not
// well-formed XML (cut short, not XML, a second root), no "package" element below its root, more than
// kMaxVersionListFiles "file" elements, or a "file" whose name takes one of the installer's own
// (installerOwnFileOf).
TVersionListDocument readVersionList(const std::filesystem::path& file, std::string& reason);
// Whether readVersionList takes the file.
[[nodiscard]] bool checkVersionList(const std::filesystem::path& file, std::string& reason);

}  // namespace vd
