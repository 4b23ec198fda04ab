// Paths built from names that come from outside the program (package entries, the version list's file
// names, package names and versions from the server): a name is resolved inside its folder, and a name that
// would lead out of it is refused. Call confinedPath wherever such a name becomes a path.
#pragma once

#include <filesystem>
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

}  // namespace vd
