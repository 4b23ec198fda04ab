// Paths built from names that come from outside the program (package entries, the version list's file
// names, package names and versions from the server): a name is resolved inside its folder, and a name that
// would lead out of it is refused. Call confinedPath wherever such a name becomes a path.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/common/tools.h"

namespace vd {

// Whether the name (8-bit, system code page, "\" or "/" separators) names a file inside a folder: not
// empty, not starting at a root (a separator) or a drive (any colon is refused), no ".." element, no element
// with a character below 32 or any of < > " | ? *, not ending in a separator, and at least one element that
// is not ".". Empty and "." elements are skipped ("dlls\\.\x.dll" names "dlls/x.dll").
bool isConfinedName(std::string_view name) noexcept;

// The path of the name inside the folder, element by element. Raises EUnsafeFileName (tools.h) with the name
// for a name that isConfinedName refuses. Touches no file.
std::filesystem::path confinedPath(const std::filesystem::path& folder, std::string_view name);

// The longest name of one folder element the file systems take (bytes).
inline constexpr size_t kLongestNameElement = 255;
// A name made from another (a temporary one beside or for a target, a package's file) that would be longer
// than `most` bytes: its start, cut where a character begins, followed by "~" and 16 hexadecimal digits of a
// digest of the whole name, so that names that differ only past the cut stay apart; a name that fits comes
// back unchanged. Give it the name as the file system stores it (UTF-8).
std::string fittingName(std::string_view name, size_t most);

}  // namespace vd
