// The lock of a drawing canvas: a thread that draws on a canvas shared with other threads holds it with
// Lock/Unlock; TryLock takes it only when nobody holds it or waits for it. A canvas class owns one.
#pragma once

#include <mutex>

namespace vd {

class TvdCanvasLock {
 public:
  TvdCanvasLock() = default;
  TvdCanvasLock(const TvdCanvasLock&) = delete;
  TvdCanvasLock& operator=(const TvdCanvasLock&) = delete;

  // Waits for the canvas; the holding thread may lock it again (each Lock needs its Unlock). A failure to
  // enter is reported to the exception reporter and raised.
  void Lock();
  // Ends one Lock of the calling thread, which must hold the canvas.
  void Unlock();
  // Locks the canvas and answers true when no thread holds it or waits for it; false at once otherwise,
  // also when the calling thread itself holds it.
  bool TryLock();

  // How many Locks are held or waited for.
  int lockCount() const;

 private:
  std::recursive_mutex section_;
  // Guarded by the one lock that all canvases share.
  int lockCount_ = 0;
};

}  // namespace vd
