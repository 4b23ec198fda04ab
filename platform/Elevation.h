// Running a program as the administrator, as the shell's verb "runas" does on Windows: through polkit's pkexec,
// which asks for the administrator's password in the desktop's own authentication dialog and then runs the
// program as root. pkexec gives the program a clean environment of root's own (root's home folder, and with it
// root's own settings); the display (DISPLAY, XAUTHORITY) and Qt's platform (QT_QPA_PLATFORM) are handed on
// through env, so that its windows show where the caller's did. pkexec runs the program as its child and ends
// with its exit code; the caller waits for it, since polkit refuses a request whose asking process has gone.
// The request goes through the system-request runner (platform/SystemRequests.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vd::platform {

// Whether a program can be run as the administrator here, and why not: pkexec must be installed, and a display
// (or a Qt platform that needs none) must be there to hand on.
struct ElevationSupport {
  bool available = false;
  std::u16string reason;  // when not available: why, in words for the user
};
ElevationSupport elevationSupport();

enum class ElevationOutcome {
  ran,      // the program ran as the administrator and ended with exitCode
  refused,  // the user cancelled the authentication
  failed,   // not authorised, or elevation is not available (see reason)
};
struct ElevatedRun {
  ElevationOutcome outcome = ElevationOutcome::failed;
  int exitCode = -1;
  std::u16string reason;  // when it did not run: why, in words for the user
};

// pkexec's own exit codes: the user dismissed the authentication dialog; not authorised or an error.
inline constexpr int kPkexecDismissed = 126;
inline constexpr int kPkexecNotAuthorized = 127;

// Runs the program (an absolute path) as the administrator with the arguments, one each (nothing split or
// quoted), in the working folder, and waits until it ends. Without elevation support nothing runs: the request
// is recorded (platform/NotDoneRequests.h, area "Elevation") and answered as failed with the reason.
ElevatedRun runElevated(const std::filesystem::path& program, const std::vector<std::u16string>& arguments,
                        const std::filesystem::path& workingFolder);

}  // namespace vd::platform
