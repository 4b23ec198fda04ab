// The registration road of the installer's demonstration (--register): the installer started with
// "/register" opens the online-registration wizard, which registers a new account with the registration
// service's stand-in (HTTPS, a test CA made for the run) while the installer downloads and installs the
// sample packages from the loopback QERN test server; then the wizard starts the client and waits for its
// login mutex.
#pragma once

#include <filesystem>

namespace vd::test {

// Runs the road below the folder; the exit code is 0 when every check of the summary holds. Interactive:
// the user goes through the wizard's pages; otherwise the demonstration presses the buttons.
int runRegistrationDemo(const std::filesystem::path& root, bool interactive);

}  // namespace vd::test
