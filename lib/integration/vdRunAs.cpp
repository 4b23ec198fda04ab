#include "lib/integration/vdRunAs.h"

#include "platform/Elevation.h"

namespace vd {

bool RunAsAvailable(std::u16string* reason) {
  const platform::ElevationSupport support = platform::elevationSupport();
  if (reason != nullptr) *reason = support.reason;
  return support.available;
}

int RunAs(std::u16string_view programFile, std::u16string_view folder, const std::vector<std::u16string>& parameters,
          TRunAsDetails* details) {
  // The program travels as one argument of its own, so it needs none of the quotes a command text would.
  const platform::ElevatedRun run =
      platform::runElevated(std::u16string(programFile), parameters, std::u16string(folder));
  if (details != nullptr) {
    details->exitCode = run.exitCode;
    details->reason = run.reason;
  }
  switch (run.outcome) {
    case platform::ElevationOutcome::ran:
      return runAsStarted;
    case platform::ElevationOutcome::refused:
      return runAsRefused;
    case platform::ElevationOutcome::failed:
      break;
  }
  return runAsFailed;
}

}  // namespace vd
