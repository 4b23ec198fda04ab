// The version stamp that the product's compiled help files carry at their very end ("Version [4.2.1]"
// within the last 20 bytes), read where installed files are listed with their versions.
#pragma once

#include <filesystem>
#include <string>

namespace vd {

// The text after "Version [" in the last 20 bytes of the file, without the file's last byte (the closing
// "]"). Empty when the file does not exist or cannot be read, is shorter than 20 bytes, or has no stamp.
std::string GetVersionOfCHM(const std::filesystem::path& fileName);

}  // namespace vd
