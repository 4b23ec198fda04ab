// The check of a compiled language file of the run-time translator: call it before the installer hands a
// language to the translator, so that a file left from another program version is not loaded.
#pragma once

#include <string_view>

namespace vd {

// Deletes the file when it exists, can be read as a language module and carries another version than the
// program's own; otherwise nothing.
void DeleteInvalidDllVersion(std::u16string_view fileName);

}  // namespace vd
