// The framework as the installer program sets it up at its start: the product's name and the program's
// version, and the handler through which the framework ends the program (a server that refuses this
// client). The start-up calls startInstallerFramework before it makes the main form, and
// stopInstallerFramework when it ends.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vd {

// Initialises the framework for the product and version (empty: the program file's own) and installs the
// termination handler; answers the application's name as the framework stores it.
std::string startInstallerFramework(std::string_view product, std::string_view version,
                                    std::function<void()> terminate);
// The framework's working folder of the application (where the version list and the mail queue live).
std::filesystem::path installerWorkingFolder();
// Empties the termination handler.
void stopInstallerFramework();

}  // namespace vd
