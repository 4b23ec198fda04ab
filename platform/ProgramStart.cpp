#include "platform/ProgramStart.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace vd::platform {
namespace {

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exitCodeOf(status);
}

// The checks that exec would make, done first so that the error names the program rather than whatever the
// start trips over later.
// Waits for a child started without waiting on a thread of its own, and hands its exit code to onExit.
void waitInBackground(pid_t pid, std::function<void(int)> onExit) {
  std::thread([pid, onExit = std::move(onExit)] {
    const int code = waitForChild(pid);
    if (!onExit) return;
    try {
      onExit(code);
    } catch (...) {
      // Nobody could catch it on this thread; it must not end the whole program.
    }
  }).detach();
}

int checkProgram(const std::filesystem::path& program) {
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return EACCES;
  if (::access(program.c_str(), X_OK) != 0) return errno;
  return 0;
}

int checkFolder(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// Reads the pipe to its end, keeping at most `limit` bytes.
std::string readToEnd(int fd, std::size_t limit) {
  std::string kept;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const std::size_t room = limit > kept.size() ? limit - kept.size() : 0;
    kept.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
  return kept;
}

// A pipe's two ends, closed on every path that has not closed them itself.
struct Pipe {
  int ends[2] = {-1, -1};
  ~Pipe() {
    for (int& end : ends) close(end);
  }
  static void close(int& end) {
    if (end >= 0) ::close(end);
    end = -1;
  }
};

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The user's entry, groups and environment, all made before the fork: the child of a program with threads may
// only make system calls until it runs the program.
struct UserStart {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::vector<std::string> environment;
};

int prepareUserStart(long uid, UserStart& start) {
  if (::getuid() != 0 || uid < 0) return EPERM;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return ESRCH;
  }
  start.uid = entry.pw_uid;
  start.gid = entry.pw_gid;
  int count = 64;
  start.groups.resize(static_cast<std::size_t>(count));
  if (::getgrouplist(entry.pw_name, entry.pw_gid, start.groups.data(), &count) < 0) {
    start.groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, start.groups.data(), &count) < 0) count = 0;
  }
  start.groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  start.environment = {std::string("HOME=") + entry.pw_dir, std::string("USER=") + entry.pw_name,
                       std::string("LOGNAME=") + entry.pw_name, std::string("SHELL=") + entry.pw_shell,
                       "PATH=/usr/local/bin:/usr/bin:/bin"};
  for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANG"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      start.environment.push_back(std::string(name) + "=" + value);
    }
  }
  return 0;
}

// Starts the program as the user: fork, the user's groups and ids, exec. A failure in the child comes back
// through a pipe that the exec closes.
StartResult startAsUser(const std::vector<char*>& argp, const StartOptions& options) {
  StartResult result;
  UserStart user;
  if ((result.error = prepareUserStart(options.asUser, user)) != 0) return result;
  std::vector<char*> envp;
  for (std::string& assignment : user.environment) envp.push_back(assignment.data());
  envp.push_back(nullptr);
  Pipe failure;
  if (::pipe2(failure.ends, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  const char* folder = options.workingFolder.empty() ? nullptr : options.workingFolder.c_str();
  sigset_t none;
  sigemptyset(&none);
  const pid_t pid = ::fork();
  if (pid < 0) {
    result.error = errno;
    return result;
  }
  if (pid == 0) {
    for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int error = 0;
    if (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setgid(user.gid) != 0 ||
        ::setuid(user.uid) != 0 || (folder != nullptr && ::chdir(folder) != 0)) {
      error = errno;
    } else {
      ::execve(argp[0], argp.data(), envp.data());
      error = errno;
    }
    [[maybe_unused]] const ssize_t written = ::write(failure.ends[1], &error, sizeof error);
    ::_exit(127);
  }
  Pipe::close(failure.ends[1]);
  int error = 0;
  ssize_t got = 0;
  while ((got = ::read(failure.ends[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (got == sizeof error) {
    waitForChild(pid);
    result.error = error != 0 ? error : ECHILD;
    return result;
  }
  result.pid = pid;
  if (options.wait) {
    result.exitCode = waitForChild(pid);
  } else {
    waitInBackground(pid, options.onExit);
  }
  return result;
}

}  // namespace

long askingUser() {
  if (::getuid() != 0) return -1;
  const char* asking = std::getenv("PKEXEC_UID");
  if (asking == nullptr || *asking < '0' || *asking > '9') return -1;
  char* end = nullptr;
  errno = 0;
  const long uid = std::strtol(asking, &end, 10);
  return errno == 0 && *end == '\0' && uid > 0 ? uid : -1;
}

StartResult startProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const StartOptions& options) {
  StartResult result;
  if (program.empty()) {
    result.error = ENOENT;
    return result;
  }
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(program, ec);
  if (ec) {
    result.error = ec.value();
    return result;
  }
  if ((result.error = checkProgram(absolute)) != 0) return result;
  if (!options.workingFolder.empty() && (result.error = checkFolder(options.workingFolder)) != 0)
    return result;

  std::vector<std::string> argv{absolute.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argp;
  argp.reserve(argv.size() + 1);
  for (auto& arg : argv) argp.push_back(arg.data());
  argp.push_back(nullptr);

  if (options.asUser >= 0) return startAsUser(argp, options);

  SpawnSetup setup;
  // The program starts with default signal handling and nothing blocked, whatever this process changed.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (!options.workingFolder.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingFolder.c_str());
  }
  // The pipe's ends close on exec in every other program this process starts meanwhile; the child's copies
  // of the writing end become its standard output and error.
  Pipe output;
  const bool capture = options.wait && options.captureOutput;
  if (capture) {
    if (::pipe2(output.ends, O_CLOEXEC) != 0) {
      result.error = errno;
      return result;
    }
    posix_spawn_file_actions_adddup2(&setup.actions, output.ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, output.ends[1], STDERR_FILENO);
  }

  pid_t pid = 0;
  // glibc reports a failing exec (and chdir) as the result of posix_spawn itself.
  result.error = ::posix_spawn(&pid, argp[0], &setup.actions, &setup.attributes, argp.data(), environ);
  if (result.error != 0) return result;
  result.pid = pid;

  if (options.wait) {
    if (capture) {
      Pipe::close(output.ends[1]);
      result.output = readToEnd(output.ends[0], options.outputLimit);
    }
    result.exitCode = waitForChild(pid);
  } else {
    waitInBackground(pid, options.onExit);
  }
  return result;
}

std::filesystem::path findProgramInPath(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  const char* env = std::getenv("PATH");
  const std::string_view path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find(':', start), path.size());
    const auto folder = path.substr(start, end - start);
    // An empty entry would mean the current folder; a program is never taken from there by accident.
    if (!folder.empty()) {
      const auto candidate = std::filesystem::path(folder) / name;
      if (checkProgram(candidate) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace vd::platform
