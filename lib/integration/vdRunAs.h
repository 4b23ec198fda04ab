// Starting the installer again with administrator rights, when the write test at start failed and the user
// chose to run elevated. The installer ends itself afterwards whatever the answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vd {

inline constexpr int runAsStarted = 0;  // a start was reported
inline constexpr int runAsFailed = 1;   // anything else, also no report at all
inline constexpr int runAsRefused = 2;  // access denied: the elevation was refused

// Asks the desktop to start the program elevated, with the parameters as its arguments (one each, nothing
// split or re-quoted) and the folder as its working folder. This system has no elevation: the request is
// recorded (platform/NotDoneRequests.h) and answered as refused.
int RunAs(std::u16string_view programFile, std::u16string_view folder, const std::vector<std::u16string>& parameters);

}  // namespace vd
