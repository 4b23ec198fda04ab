// The product's compiled help files: where the quick-help file lies, and the version stamp that they carry
// at their very end ("Version [4.2.1]" within the last 20 bytes), read where installed files are listed with
// their versions.
#pragma once

#include <filesystem>
#include <string>

namespace vd {

// The quick-help file, always beside the program: the program's folder, "help", "vendaloreQuick.chm". Every
// reader of the help (the forms' "?" buttons, the memo's help topics and help links) takes it from here, never
// by a name relative to the working folder, where anyone may have put a file of that name.
std::filesystem::path QuickHelpFileName();

// The text after "Version [" in the last 20 bytes of the file, without the file's last byte (the closing
// "]"). Empty when the file does not exist or cannot be read, is shorter than 20 bytes, or has no stamp.
std::string GetVersionOfCHM(const std::filesystem::path& fileName);

}  // namespace vd
