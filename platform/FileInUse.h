// Whether another program has a file open, for code written against CreateFile without sharing, which
// Windows refuses with a sharing violation while another process holds the file. Ask before replacing a
// file that a running program may have loaded.
#pragma once

#include <filesystem>

namespace vd::platform {

inline constexpr int ERROR_SHARING_VIOLATION = 32;

// Opens the existing file for writing and closes it again; answers the Windows error code: 0 when it could
// be opened and no other process uses it, 32 when another process of this user has it open or mapped (a
// loaded library), holds a lock on it or runs it, 2 when it is missing, 3 when its folder is missing, 5 when
// access is denied (also for a folder).
int tryOpenExclusive(const std::filesystem::path& file);

// Whether a process other than this one has the file open or mapped (only this user's processes can be
// seen).
bool fileUsedByOtherProcess(const std::filesystem::path& file);

}  // namespace vd::platform
