// The one road from worker threads to the user-interface thread: a worker hands a task to the dispatcher,
// which runs it on the user-interface thread (synchronize waits for it, post does not). The user-interface
// thread, while it waits for a worker, keeps running what is pending (processPending, waitUntil). The program
// installs the Qt dispatcher (lib/common/ui/vdQtDispatcher.h) at start; core code and tests use the plain
// queue, which is also the process-wide default.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "lib/common/vdExceptions.h"

namespace vd {

// A synchronous call could not be run: the dispatcher was closed before the user-interface thread took it.
VD_DECLARE_EXCEPTION(EDispatcherClosed, Exception);

using TDispatcherTask = std::function<void()>;

class IvdDispatcher {
 public:
  virtual ~IvdDispatcher() = default;

  // Runs the task on the user-interface thread and returns when it has run; an exception the task raises
  // travels on in the caller. On the user-interface thread itself the task runs at once.
  virtual void synchronize(TDispatcherTask task) = 0;
  // Queues the task for the user-interface thread and returns at once. An exception the task raises is
  // reported (vdExceptionHooks.h), never propagated.
  virtual void post(TDispatcherTask task) = 0;
  // The user-interface thread's wait step: runs every task that is pending; when none was, waits up to
  // maxWait for one to arrive and runs what came. Answers how many tasks ran. Called on any other thread it
  // runs nothing and answers 0.
  virtual int processPending(std::chrono::milliseconds maxWait = std::chrono::milliseconds(0)) = 0;
  virtual bool isUIThread() const = 0;
};

// The plain queue: tasks wait in a list until the user-interface thread (the thread that created it, unless
// another is named) calls processPending.
class TvdQueueDispatcher : public IvdDispatcher {
 public:
  explicit TvdQueueDispatcher(std::thread::id uiThread = std::this_thread::get_id());
  // Closes the queue (see close).
  ~TvdQueueDispatcher() override;

  void synchronize(TDispatcherTask task) override;
  void post(TDispatcherTask task) override;
  int processPending(std::chrono::milliseconds maxWait = std::chrono::milliseconds(0)) override;
  bool isUIThread() const override { return std::this_thread::get_id() == uiThread_; }

  // Drops every pending task: waiting synchronous callers get EDispatcherClosed, and later calls are
  // refused the same way (posts are dropped). For the end of the program, so that no worker waits forever.
  void close();
  // Tasks waiting to run.
  std::size_t pendingCount() const;

 private:
  struct Entry;
  std::shared_ptr<Entry> takeNext();

  std::thread::id uiThread_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Entry>> pending_;
  bool closed_ = false;
};

// The process-wide dispatcher: the one installed with setDispatcher, else a plain queue whose
// user-interface thread is the process's main thread.
IvdDispatcher& vdDispatcher();
// Installs a dispatcher (not owned; nil goes back to the default) and answers the previous one (nil for the
// default). Install it before any worker starts and keep it alive until the last one has ended.
IvdDispatcher* setDispatcher(IvdDispatcher* dispatcher);

// The user-interface thread's wait for a worker: until done() answers true, runs what is pending and waits
// for new tasks at most step at a time, so that a worker that reports or ends is served at once.
void dispatcherWaitUntil(IvdDispatcher& dispatcher, const std::function<bool()>& done,
                         std::chrono::milliseconds step = std::chrono::milliseconds(10));

}  // namespace vd
