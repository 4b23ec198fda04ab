#include "platform/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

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

}  // namespace vd::platform
