#include "installer/package/vdufPlacementContext.h"

#include <chrono>
#include <thread>

namespace vd {

void TPlacementContext::waitBetweenAttempts(int milliseconds) const {
  if (processMessages) processMessages();
  if (sleep) {
    sleep(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

}  // namespace vd
