#include "installer/package/vdufPlacementContext.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vd {

void TPlacementContext::waitBetweenAttempts(int milliseconds) const {
  if (processMessages) processMessages();
  if (sleep) {
    sleep(milliseconds);
    return;
  }
  // The stop ends the pause, so that a stopped installation does not wait out the retry it would not make.
  std::mutex lock;
  std::condition_variable_any woken;
  std::unique_lock guard(lock);
  woken.wait_for(guard, stop, std::chrono::milliseconds(milliseconds), [] { return false; });
}

}  // namespace vd
