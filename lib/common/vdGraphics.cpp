#include "lib/common/vdGraphics.h"

#include <system_error>

#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdExceptions.h"

namespace vd {
namespace {

// Guards the lock counters of all canvases; held only for a moment, never while waiting for a canvas.
std::mutex& countersLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

}  // namespace

void TvdCanvasLock::Lock() {
  {
    std::lock_guard guard(countersLock());
    ++lockCount_;
  }
  try {
    section_.lock();
  } catch (const std::system_error& e) {
    // The canvas is not held: take back the count so that TryLock and Unlock stay right.
    {
      std::lock_guard guard(countersLock());
      --lockCount_;
    }
    reportException(EOSError(e.what()));
    throw;
  }
}

void TvdCanvasLock::Unlock() {
  section_.unlock();
  std::lock_guard guard(countersLock());
  --lockCount_;
}

bool TvdCanvasLock::TryLock() {
  std::lock_guard guard(countersLock());
  if (lockCount_ != 0) return false;
  // With the count at 0 no thread holds the section or waits for it, so this cannot block.
  if (!section_.try_lock()) return false;
  ++lockCount_;
  return true;
}

int TvdCanvasLock::lockCount() const {
  std::lock_guard guard(countersLock());
  return lockCount_;
}

}  // namespace vd
