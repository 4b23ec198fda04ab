// The font families installed on this machine, as Windows lists its TrueType fonts through
// EnumFontFamilies: call it to fill a font picker.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vd::platform {

// The family names (UTF-8) of the installed outline fonts in TrueType or OpenType form, each once, sorted by
// their bytes. Bitmap and Type 1 fonts are left out, as Windows leaves them out of the TrueType list. Empty
// when fontconfig cannot be set up.
std::vector<std::string> installedFontFamilies();

// `family` without the foundry a font list adds when more than one foundry makes a family: Qt lists the URW
// fonts as "Z003 [urw]" and "Z003 [UKWN]", which a document names "Z003". Any other name comes back as it is.
std::string_view familyWithoutFoundry(std::string_view family);

// The installed family (UTF-8) the system shows for `family`, found as fontconfig finds it (and Qt through
// it): the family itself when installed, in any case and without a foundry; else what the configuration puts in
// its place, a metric-compatible substitute ("Courier New" shows as "Nimbus Mono PS" where the URW fonts are
// installed) or the preferred face of a generic family ("monospace", "serif", "sans-serif"), or of the generic
// family the configuration files the name under ("Consolas" is monospace). Empty when the system knows nothing
// of the name, so that it would show its default face, or when fontconfig cannot be set up. A name neither
// installed nor named in fontconfig's configuration files is answered from a list read once; any other is
// asked of fontconfig (a tenth of a millisecond): callers that meet a name many times keep the answer.
std::string systemFontFamily(std::string_view family);

}  // namespace vd::platform
