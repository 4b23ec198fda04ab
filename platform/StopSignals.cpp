#include "platform/StopSignals.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace vd::platform {

namespace {

// The write end of the one watched pipe; a signal handler may only touch what is async-signal-safe.
std::atomic<int> stopPipe{-1};

void onStopSignal(int signal) {
  const int saved = errno;
  const int descriptor = stopPipe.load();
  if (descriptor >= 0) {
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a stop that has not been read: nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(descriptor, &number, 1);
  }
  errno = saved;
}

// How long the guarded work has to end after a stop, and each process it left behind after SIGTERM.
constexpr auto kWorkStopGrace = std::chrono::seconds(10);
constexpr auto kLeftoverGrace = std::chrono::seconds(2);
// How often the guard looks again while it waits (a signal or a child's end wakes it at once).
constexpr long kGuardPollNs = 100'000'000;

// The processes whose parent is this process (the guarded child's orphans come here).
std::vector<pid_t> childrenOfThisProcess() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, the last ")" ends it.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == self) {
      children.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(proc);
  return children;
}

void ignoreWhileBlocked(int) {}

// Reaps the process when it has ended; true then (or when it is no child of this process any more).
bool reaped(pid_t pid) {
  const pid_t result = ::waitpid(pid, nullptr, WNOHANG);
  return result == pid || (result < 0 && errno == ECHILD);
}

// Ends every process the guarded child left behind: SIGTERM, and SIGKILL to what still runs after the grace
// time. A process ended so may leave children of its own, which come here in turn: rounds until none is left.
void endLeftovers() {
  for (int round = 0; round < 16; ++round) {
    const std::vector<pid_t> left = childrenOfThisProcess();
    if (left.empty()) return;
    for (pid_t pid : left) ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kLeftoverGrace;
    for (pid_t pid : left) {
      while (!reaped(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, nullptr, 0);
          break;
        }
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
      }
    }
  }
}

}  // namespace

TStopSignals::TStopSignals() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  stopPipe.store(pipe_[1]);
  struct sigaction action {};
  action.sa_handler = &onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &previousInterrupt_);
  ::sigaction(SIGTERM, &action, &previousTerminate_);
}

TStopSignals::~TStopSignals() {
  if (pipe_[0] < 0) return;
  ::sigaction(SIGINT, &previousInterrupt_, nullptr);
  ::sigaction(SIGTERM, &previousTerminate_, nullptr);
  stopPipe.store(-1);
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

int TStopSignals::takeSignal() {
  unsigned char number = 0;
  if (pipe_[0] < 0 || ::read(pipe_[0], &number, 1) != 1) return 0;
  return number;
}

TStopCleanups::TRegistration::TRegistration(TRegistration&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_) {}

TStopCleanups::TRegistration& TStopCleanups::TRegistration::operator=(TRegistration&& other) noexcept {
  if (this != &other) {
    if (owner_ != nullptr) owner_->forget(id_);
    owner_ = std::exchange(other.owner_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

TStopCleanups::TRegistration::~TRegistration() {
  if (owner_ != nullptr) owner_->forget(id_);
}

TStopCleanups::TStopCleanups() {
  if (signals_.descriptor() < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
  watcher_ = std::thread([this] { watch(); });
}

TStopCleanups::~TStopCleanups() {
  if (watcher_.joinable()) {
    const unsigned char done = 0;
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &done, 1);
    watcher_.join();
  }
  for (int descriptor : wake_) {
    if (descriptor >= 0) ::close(descriptor);
  }
}

TStopCleanups::TRegistration TStopCleanups::add(std::function<void()> cleanup) {
  std::lock_guard lock(mutex_);
  const int id = nextId_++;
  cleanups_.emplace(id, std::move(cleanup));
  return TRegistration(this, id);
}

void TStopCleanups::forget(int id) {
  // Waits while a stop runs the clean-ups: the process then ends before the registered thing goes.
  std::lock_guard lock(mutex_);
  cleanups_.erase(id);
}

void TStopCleanups::watch() {
  pollfd watched[2] = {{signals_.descriptor(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (true) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    if (watched[0].revents == 0) continue;
    const int signal = signals_.takeSignal();
    if (signal == 0) continue;
    std::lock_guard lock(mutex_);
    for (auto it = cleanups_.rbegin(); it != cleanups_.rend(); ++it) {
      try {
        it->second();
      } catch (...) {
        // The process ends anyway; the next clean-up still runs.
      }
    }
    ::_exit(128 + signal);
  }
}

int runGuarded(const std::function<int()>& work) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // The stops and the child's end are taken by sigtimedwait below, never by a handler.
  sigset_t watched;
  sigset_t previous;
  sigemptyset(&watched);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &watched, &previous);
  // An ignored signal would be dropped before sigtimedwait saw it (a program started in the background by a
  // script ignores SIGINT): a handler of no effect keeps the stops coming while they are blocked.
  struct sigaction held {};
  held.sa_handler = &ignoreWhileBlocked;
  sigemptyset(&held.sa_mask);
  struct sigaction previousInterrupt {};
  struct sigaction previousTerminate {};
  ::sigaction(SIGINT, &held, &previousInterrupt);
  ::sigaction(SIGTERM, &held, &previousTerminate);
  const bool reaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  const pid_t guard = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    // Nothing of the work outlives its guard, should the guard itself be killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != guard) ::_exit(128 + SIGKILL);
    // The work ends on a stop.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    std::exit(work());
  }
  auto restore = [&] {
    if (reaper) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ::sigaction(SIGINT, &previousInterrupt, nullptr);
    ::sigaction(SIGTERM, &previousTerminate, nullptr);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  };
  if (child < 0) {
    restore();
    std::cerr << "cannot start the work's process\n";
    return 1;
  }

  int stop = 0;
  int status = 0;
  auto deadline = std::chrono::steady_clock::time_point::max();
  for (;;) {
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      deadline = std::chrono::steady_clock::time_point::max();
    }
    const timespec pause{0, kGuardPollNs};
    const int signal = ::sigtimedwait(&watched, nullptr, &pause);
    if (signal == SIGINT || signal == SIGTERM) {
      if (stop == 0) deadline = std::chrono::steady_clock::now() + kWorkStopGrace;
      stop = signal;
      ::kill(child, signal);
    }
  }
  endLeftovers();
  // A stop that came meanwhile is taken here, not by the handling that comes back.
  const timespec none{0, 0};
  while (::sigtimedwait(&watched, nullptr, &none) > 0) {
  }
  restore();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return stop != 0 ? 128 + stop : 1;
}

}  // namespace vd::platform
