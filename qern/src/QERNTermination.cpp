/*
 * Keeps one process-wide handler and an atomic flag: a request to end the application sets the
 * flag, then runs the handler if one is installed.
 */
#include "qern/src/QERNTermination.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace vd {

namespace {

struct TerminationState {
  std::mutex lock;
  std::function<void()> terminateHandler;
  std::atomic<bool> terminating{false};
};

// Never destroyed: the log may ask while the process ends.
TerminationState& terminationState() {
  static TerminationState* const s = new TerminationState;
  return *s;
}

}  // namespace

void setQERNTerminateHandler(std::function<void()> handler) {
  TerminationState& s = terminationState();
  std::lock_guard guard(s.lock);
  s.terminateHandler = std::move(handler);
}

void QERNTerminateApplication() {
  TerminationState& s = terminationState();
  s.terminating.store(true);
  std::function<void()> handler;
  {
    // Copied under the lock but called after it is released, because a handler that installs
    // another would otherwise block on this non-recursive mutex.
    std::lock_guard guard(s.lock);
    handler = s.terminateHandler;
  }
  if (handler) handler();
}

bool QERNApplicationTerminating() { return terminationState().terminating.load(); }

}  // namespace vd
