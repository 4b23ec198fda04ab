#include "lib/integration/vdRunAs.h"

#include "platform/Elevation.h"

namespace vd {

int RunAs(std::u16string_view programFile, std::u16string_view folder, const std::vector<std::u16string>& parameters) {
  // The program travels as one argument of its own, so it needs none of the quotes a command text would.
  int result = platform::startElevated(std::u16string(programFile), parameters, std::u16string(folder));
  if (result > 32) return runAsStarted;
  if (result == 5) return runAsRefused;
  return runAsFailed;
}

}  // namespace vd
