// The program's dispatcher: worker threads reach the user-interface thread through Qt's queued invocation
// on the application object (synchronize blocks until the task has run, post returns at once), and the
// user-interface thread's wait step runs Qt's pending events. Call installQtDispatcher() at start, once the
// QApplication exists and before any worker thread runs.
#pragma once

#include <atomic>

#include "lib/common/vdDispatcher.h"

namespace vd {

class TvdQtDispatcher : public IvdDispatcher {
 public:
  // Works on the thread of the application object (QCoreApplication::instance()), which must exist.
  TvdQtDispatcher();

  // Raises EDispatcherClosed when the application object is gone.
  void synchronize(TDispatcherTask task) override;
  // Dropped when the application object is gone.
  void post(TDispatcherTask task) override;
  // Runs the pending events; with maxWait, waits for events at most that long when none were pending.
  // Answers how many of this dispatcher's tasks ran.
  int processPending(std::chrono::milliseconds maxWait = std::chrono::milliseconds(0)) override;
  bool isUIThread() const override;

 private:
  std::atomic<int> ran_{0};
};

// Creates the process's Qt dispatcher (once) and makes it the one vdDispatcher() answers.
void installQtDispatcher();

}  // namespace vd
