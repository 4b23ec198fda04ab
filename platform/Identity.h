// Who and where this process is: the user, the computer, the process id and the executable, as Windows
// gives them through GetUserName, GetComputerName, GetCurrentProcessId and GetModuleFileName.
#pragma once

#include <filesystem>
#include <string>

namespace vd::platform {

// The login name of the user this process runs as ($USER when the user database does not know the id,
// else the id as a number).
std::string currentUserName();

// The computer's name: the host name up to its first dot.
std::string computerName();

int currentProcessId();

// The full path of the running program.
std::filesystem::path executablePath();

// Whether this process has the machine's administrator rights: its effective user is root. (On Windows the
// token lists the Administrators group; the Linux counterpart of what that group may do is uid 0, not
// membership of a group such as sudo, whose members must still ask.)
bool isAdministrator();

}  // namespace vd::platform
