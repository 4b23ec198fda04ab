// The running processes (from /proc) and ending them, for the installer's "close the client" steps and
// the single-instance tests. Ending is the safe form of Windows' terminate-by-name: it touches only
// processes of the same user whose executable is the given file, never this process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/WinCodes.h"

namespace vd::platform {

struct ProcessInfo {
  int pid = 0;
  unsigned uid = 0;                  // the real user id
  std::filesystem::path executable;  // empty when the system does not tell (another user's process, a zombie)
  std::string name;                  // the executable's file name, else the kernel's short process name
};

std::vector<ProcessInfo> listProcesses();

// The executable file of a process; empty when unknown. A process whose file was replaced or deleted since
// it started still answers the path it was started from.
std::filesystem::path processExecutable(int pid);

enum class TerminateResult {
  terminated,       // the process was told to end at once (SIGKILL, as TerminateProcess ends it)
  notFound,         // no such process
  otherUser,        // refused: it belongs to another user
  otherExecutable,  // refused: its executable is not the given file (or cannot be read)
  selfRefused,      // refused: it is this process
  failed,           // the system refused the signal
};

// Whether the user's processes count as this program's own: this user's; and, for a program run as root through
// pkexec, also those of the person who asked (PKEXEC_UID), whose programs the run as root has to close.
bool isOwnUser(unsigned uid);

// Ends the process when it runs `executable` (paths compared after resolving links) and belongs to this
// user (isOwnUser). The check and the signal go through a pidfd, so a process id reused in between is never hit.
TerminateResult terminateProcess(int pid, const std::filesystem::path& executable);

// Ends every process of this user (isOwnUser) that runs `executable`; the number of processes told to end.
int terminateProcessesOf(const std::filesystem::path& executable);

// Waits until the process has ended (true) or the time is up (false); 0 only tests, INFINITE waits
// without end. A process that does not exist counts as ended.
bool waitForProcessEnd(int pid, int timeoutMs);

}  // namespace vd::platform
