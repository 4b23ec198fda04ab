// The programs through which this program asks the system itself for something a user's own process cannot
// do: polkit's pkexec, to run a program as the administrator, and dbus-send, to ask the login manager (logind,
// "org.freedesktop.login1" on the system bus) whether it may restart the computer and to restart it. Every such
// request goes through one runner, which a test replaces to record what would run: no test restarts the
// machine or runs a program as root. The test programs' main installs a runner that refuses every request.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::platform {

struct SystemRequest {
  std::string program;                 // a program's name in the system's folders ("pkexec", "dbus-send")
  std::vector<std::string> arguments;  // its arguments, one each: nothing is split or quoted
  bool captureOutput = false;          // its standard output and error come back in the result
};

struct SystemRequestResult {
  bool started = false;  // false: the program is not installed or could not be started
  int exitCode = -1;     // once it ended: its exit code (128 + the signal's number when a signal ended it)
  std::string output;    // with captureOutput: what it wrote, at most kSystemRequestOutputLimit bytes
};

inline constexpr std::size_t kSystemRequestOutputLimit = 64 * 1024;

struct SystemRequestRunner {
  // Whether the program can be run (by default: an executable file of that name in /usr/bin, /bin, /usr/sbin
  // or /sbin; never from the user's PATH).
  std::function<bool(std::string_view program)> installed;
  // Runs the program and waits until it ends (by default: without a shell, from those folders).
  std::function<SystemRequestResult(const SystemRequest& request)> run;
};

// Installs a runner (an empty member keeps the default for it) and returns the one it replaces.
SystemRequestRunner setSystemRequestRunner(SystemRequestRunner runner);

bool systemProgramInstalled(std::string_view program);
SystemRequestResult runSystemRequest(const SystemRequest& request);

}  // namespace vd::platform
