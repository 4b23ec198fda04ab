// The check of a compiled language file of the run-time translator: call it before the installer hands a
// language to the translator, so that a file left from another program version is not loaded. A language
// file carries its version in its version resource; the program tells its own at start.
#pragma once

#include <optional>
#include <string_view>

#include "lib/common/vdPEFile.h"

namespace vd {

// The version the program's language files must carry; none (the start) means no file is judged.
void setProgramLanguageVersion(std::optional<TFileVersion> version);
std::optional<TFileVersion> programLanguageVersion();

// Deletes the file when it exists, carries a readable version and that version differs from the program's;
// otherwise nothing. Reading the file runs none of its code. A file below the program folder is reached from it
// without following a link (a folder on its way that is a link keeps the file, whatever it leads to), and a
// link at the file's own name is no file to judge.
void DeleteInvalidDllVersion(std::u16string_view fileName);

}  // namespace vd
