// The table of objects that every running process holds, for the "gdi" section of exception reports and as
// the log of an error report that comes without one. Windows counted GDI and USER objects per process; Linux
// has neither, so the table counts what stands in for them here, the open handles (file descriptors) of each
// process by kind, read from /proc, and says so in its first line.
#pragma once

#include <string>
#include <string_view>

namespace vd {

// What an open handle refers to, from the target of its /proc/<pid>/fd link.
enum class THandleKind { file, socket, pipe, device, other };
THandleKind classifyHandleTarget(std::string_view linkTarget);

// The open handles of one process by kind, and its thread count.
struct TProcessHandleCounts {
  int files = 0;
  int sockets = 0;
  int pipes = 0;
  int devices = 0;
  int other = 0;  // event, epoll, timer and other kernel objects without a file
  int threads = 0;
  int total() const { return files + sockets + pipes + devices + other; }
};

// Counts the process's open handles; false when its handle list cannot be read (another user's process, or
// one that has ended).
bool countProcessHandles(int pid, TProcessHandleCounts& counts);

// A process name as the table shows it: a name longer than 40 characters is cut to 40 with its 18th to 20th
// characters made "."; every character below 32 becomes "?"; then a name longer than 30 characters becomes
// its first 27 and "...". An empty name is "unknown".
std::string processDisplayName(std::string_view name);

// The whole table, each line ending in CR LF: a line saying what is counted, the column header, then one
// line per process in process-id order (name, sum, the handle kinds, threads); a process whose handles
// cannot be read shows "-" in its columns. When the process list cannot be read, the first two lines alone.
void DumpGDIResources(std::string& text);
std::string DumpGDIResources();

}  // namespace vd
