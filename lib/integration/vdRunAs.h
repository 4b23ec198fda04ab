// Starting the installer again with administrator rights, when the write test at start failed and the user
// chose to run elevated. Here that is polkit's pkexec (platform/Elevation.h): the desktop asks for the
// administrator's password, and the program runs as root while RunAs waits for its end. Ask RunAsAvailable
// before offering it; the installer ends itself afterwards whatever the answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vd {

inline constexpr int runAsStarted = 0;  // the program ran elevated (its exit code in the details)
inline constexpr int runAsFailed = 1;   // anything else: elevation not available here, not authorised
inline constexpr int runAsRefused = 2;  // the user cancelled the elevation

struct TRunAsDetails {
  int exitCode = -1;      // with runAsStarted: the elevated program's exit code
  std::u16string reason;  // otherwise: why it did not run, in words for the user
};

// Whether RunAs can run a program elevated on this computer; when not, why (words for the user).
bool RunAsAvailable(std::u16string* reason = nullptr);

// Runs the program elevated, with the parameters as its arguments (one each, nothing split or re-quoted) and
// the folder as its working folder, and waits until it ends. Where elevation is not available nothing runs: the
// request is recorded (platform/NotDoneRequests.h) and answered with runAsFailed.
int RunAs(std::u16string_view programFile, std::u16string_view folder, const std::vector<std::u16string>& parameters,
          TRunAsDetails* details = nullptr);

}  // namespace vd
