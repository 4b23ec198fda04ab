/*
 * Lists processes from /proc, ends those that run a given executable and waits for a process to
 * end. Ending by executable takes a snapshot of the list, filters it by user and hands each
 * candidate to the single-process call, which checks everything again because the snapshot may be
 * stale. Ending and waiting both hold a pidfd, which stays tied to one process even when its
 * number is reused.
 */
#include "platform/Processes.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <sstream>

namespace vd::platform {
namespace {

const std::string kDeletedSuffix = " (deleted)";

std::filesystem::path procFolder(int pid) { return std::filesystem::path("/proc") / std::to_string(pid); }

// The whole text must be a positive number that fits an int: "self" and "12a" fail, and so does
// "-5", which parses but is not above 0. On failure pid may already have been changed.
bool parsePid(const std::string& text, int& pid) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, pid);
  return ec == std::errc() && ptr == end && pid > 0;
}

// The real and the effective user id from /proc/<pid>/status ("Uid:\treal\teffective\tsaved\tfs").
bool readUids(int pid, unsigned& real, unsigned& effective) {
  std::ifstream status(procFolder(pid) / "status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 looks only at the start of the line.
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream fields(line.substr(4));
      return static_cast<bool>(fields >> real >> effective);
    }
  }
  return false;
}

// The kernel cuts this name to 15 characters, so it serves for display when the executable is
// unknown, not for matching.
std::string shortName(int pid) {
  std::ifstream comm(procFolder(pid) / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The weak form also resolves a path whose last parts no longer exist, so a deleted executable can
// still be compared.
std::filesystem::path canonicalOrSame(const std::filesystem::path& path) {
  std::error_code ec;
  auto resolved = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

// A pidfd, closed on every path. (Called through syscall: glibc 2.36's <sys/pidfd.h> cannot be used from
// C++.)
class PidFd {
 public:
  explicit PidFd(int pid)
      : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))), error_(fd_ < 0 ? errno : 0) {}
  ~PidFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  PidFd(const PidFd&) = delete;
  PidFd& operator=(const PidFd&) = delete;
  int fd() const { return fd_; }
  int error() const { return error_; }

 private:
  // Must stay declared before error_: members are initialised in this order, and error_ reads the
  // errno that opening fd_ left.
  int fd_;
  int error_;
};

}  // namespace

std::filesystem::path processExecutable(int pid) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink(procFolder(pid) / "exe", ec);
  if (ec) return {};
  // The kernel marks a file that is gone; the process still runs what was started from that path.
  std::string text = target.string();
  if (text.size() > kDeletedSuffix.size() &&
      text.compare(text.size() - kDeletedSuffix.size(), kDeletedSuffix.size(), kDeletedSuffix) == 0) {
    // "/opt/app (deleted)" becomes "/opt/app".
    text.resize(text.size() - kDeletedSuffix.size());
  }
  return text;
}

std::vector<ProcessInfo> listProcesses() {
  std::vector<ProcessInfo> result;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    ProcessInfo info;
    if (!parsePid(entry.path().filename().string(), info.pid)) continue;
    unsigned effective = 0;
    if (!readUids(info.pid, info.uid, effective)) continue;  // ended meanwhile
    info.executable = processExecutable(info.pid);
    info.name = info.executable.empty() ? shortName(info.pid) : info.executable.filename().string();
    result.push_back(std::move(info));
  }
  return result;
}

bool isOwnUser(unsigned uid) {
  if (uid == ::getuid()) return true;
  // PKEXEC_UID counts only for root; for any other user it changes nothing.
  if (::getuid() != 0) return false;
  const char* asking = std::getenv("PKEXEC_UID");
  if (asking == nullptr || *asking == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long named = std::strtoul(asking, &end, 10);
  // strtoul would accept "-1" and wrap it to a huge number, hence the test for the minus sign;
  // "1000x" fails because end stops at the x.
  return errno == 0 && *end == '\0' && asking[0] != '-' && named == uid;
}

TerminateResult terminateProcess(int pid, const std::filesystem::path& executable) {
  if (pid <= 0) return TerminateResult::notFound;
  if (pid == ::getpid()) return TerminateResult::selfRefused;
  // Held from before the checks to the signal: if the process ends and its id is reused meanwhile, the
  // signal goes to the ended process (and fails) rather than to the newcomer.
  PidFd process(pid);
  if (process.fd() < 0) return process.error() == ESRCH ? TerminateResult::notFound : TerminateResult::failed;

  unsigned real = 0;
  unsigned effective = 0;
  if (!readUids(pid, real, effective)) return TerminateResult::notFound;
  // Differing ids mark a program running with another user's rights, such as a set-user-id one, so
  // it is refused even if this user started it.
  if (real != effective || !isOwnUser(real)) return TerminateResult::otherUser;
  const auto running = processExecutable(pid);
  // Two unknown paths would compare equal, so an empty one on either side refuses.
  if (running.empty() || executable.empty() || canonicalOrSame(running) != canonicalOrSame(executable)) {
    return TerminateResult::otherExecutable;
  }
  if (::syscall(SYS_pidfd_send_signal, process.fd(), SIGKILL, nullptr, 0) != 0) {
    return errno == ESRCH ? TerminateResult::notFound : TerminateResult::failed;
  }
  return TerminateResult::terminated;
}

// Counts signals sent, not processes already gone; waitForProcessEnd tells when one has ended.
int terminateProcessesOf(const std::filesystem::path& executable) {
  int count = 0;
  for (const auto& process : listProcesses()) {
    if (isOwnUser(process.uid) && !process.executable.empty() &&
        terminateProcess(process.pid, executable) == TerminateResult::terminated) {
      ++count;
    }
  }
  return count;
}

bool waitForProcessEnd(int pid, int timeoutMs) {
  if (pid <= 0) return true;
  PidFd process(pid);
  if (process.fd() < 0) return process.error() == ESRCH;
  // A pidfd becomes readable when its process ends.
  pollfd entry{process.fd(), POLLIN, 0};
  for (;;) {
    // Any negative time becomes -1, which poll takes as no limit.
    const int ready = ::poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace vd::platform
