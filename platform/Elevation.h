// Starting a program with administrator rights, as the shell's verb "runas" does on Windows. This system
// has no elevation: the request is recorded (platform/NotDoneRequests.h, area "Elevation") and refused as
// the user's refusal is on Windows, with SE_ERR_ACCESSDENIED; nothing is started.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vd::platform {

// The shell's result: always 5 (access denied) here.
int startElevated(const std::filesystem::path& program, const std::vector<std::u16string>& arguments,
                  const std::filesystem::path& workingFolder);

}  // namespace vd::platform
