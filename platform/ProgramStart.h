// Starting programs with an argument vector: no shell, no splitting of a command-line text, so that no
// argument can change what is run. The one way the platform layer starts a program (shell open starts
// programs and the desktop's opener through it). Call it wherever Windows code would call CreateProcess or
// ShellExecute on a program.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::platform {

struct StartOptions {
  std::filesystem::path workingFolder;  // empty: the caller's current folder
  bool wait = false;                    // return only when the program has ended, with its exit code
  // Without wait: called on a background thread with the exit code when the program ends (an exception it
  // throws is dropped). The program's end is collected either way, so no finished child lingers.
  std::function<void(int exitCode)> onExit;
  // With wait: what the program writes to its standard output and standard error (one stream, in the order
  // written) comes back in StartResult::output, at most outputLimit bytes of it; the rest is read and dropped,
  // so that a talkative program never stalls on a full pipe. Without: both are this program's own.
  bool captureOutput = false;
  std::size_t outputLimit = 64 * 1024;
  // Started as this user (only a program running as root may): with the user's groups, and an environment of
  // the user's own (HOME, USER, LOGNAME and SHELL from the user's entry, a plain PATH) that keeps only the
  // display's variables (DISPLAY, XAUTHORITY, WAYLAND_DISPLAY, QT_QPA_PLATFORM) and the language (LANG) of
  // this program's; its output is not caught. -1: as this program's user, with its environment.
  long asUser = -1;
};

struct StartResult {
  // 0 when the program started, otherwise the errno of the failure (ENOENT, EACCES, ENOEXEC, ...).
  int error = 0;
  int pid = 0;
  int exitCode = -1;  // with wait: the exit code, or 128 + the signal's number when a signal ended it
  std::string output;  // with wait and captureOutput: what the program wrote
  bool started() const { return error == 0; }
};

// Starts the program (a path; a relative one counts from the caller's current folder, not from the working
// folder) with arguments as argv[1..]. A missing program or working folder, a folder or a file without
// execute permission, and a file that the system cannot run are reported as failures before or by the
// start; they never count as started.
StartResult startProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const StartOptions& options = {});

// The person for whom this program runs as root through pkexec (PKEXEC_UID), whose programs it starts as that
// person; -1 when it does not run so.
long askingUser();

// The first executable file of that name in the folders of $PATH; empty when there is none. A name with a
// "/" is not looked up.
std::filesystem::path findProgramInPath(std::string_view name);

}  // namespace vd::platform
