// The font families installed on this machine, as Windows lists its TrueType fonts through
// EnumFontFamilies: call it to fill a font picker.
#pragma once

#include <string>
#include <vector>

namespace vd::platform {

// The family names (UTF-8) of the installed outline fonts in TrueType or OpenType form, each once, sorted by
// their bytes. Bitmap and Type 1 fonts are left out, as Windows leaves them out of the TrueType list. Empty
// when fontconfig cannot be set up.
std::vector<std::string> installedFontFamilies();

}  // namespace vd::platform
