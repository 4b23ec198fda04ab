#include "platform/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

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

}  // namespace vd::platform
