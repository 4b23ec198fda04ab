#include "lib/common/vdDispatcher.h"

#include <atomic>
#include <exception>
#include <utility>

#include "lib/common/vdExceptionHooks.h"

namespace vd {

namespace {

// Taken while the program's static objects are built, which happens on the main thread.
const std::thread::id gMainThread = std::this_thread::get_id();

std::atomic<IvdDispatcher*> gInstalled{nullptr};

IvdDispatcher& defaultDispatcher() {
  // Never destroyed: a worker may still post while the program ends.
  static TvdQueueDispatcher* dispatcher = new TvdQueueDispatcher(gMainThread);
  return *dispatcher;
}

constexpr const char* kClosedText = "The user-interface thread no longer takes tasks";

}  // namespace

// One task in the queue. A synchronous caller waits on `done` and then finds the task's exception, if any.
struct TvdQueueDispatcher::Entry {
  TDispatcherTask task;
  bool synchronous = false;
  bool done = false;
  bool dropped = false;
  std::exception_ptr error;
};

TvdQueueDispatcher::TvdQueueDispatcher(std::thread::id uiThread) : uiThread_(uiThread) {}

TvdQueueDispatcher::~TvdQueueDispatcher() { close(); }

void TvdQueueDispatcher::synchronize(TDispatcherTask task) {
  if (isUIThread()) {
    task();
    return;
  }
  auto entry = std::make_shared<Entry>();
  entry->task = std::move(task);
  entry->synchronous = true;
  std::unique_lock guard(lock_);
  if (closed_) throw EDispatcherClosed(kClosedText);
  pending_.push_back(entry);
  changed_.notify_all();
  changed_.wait(guard, [&] { return entry->done; });
  if (entry->dropped) throw EDispatcherClosed(kClosedText);
  if (entry->error) std::rethrow_exception(entry->error);
}

void TvdQueueDispatcher::post(TDispatcherTask task) {
  auto entry = std::make_shared<Entry>();
  entry->task = std::move(task);
  std::lock_guard guard(lock_);
  if (closed_) return;
  pending_.push_back(std::move(entry));
  changed_.notify_all();
}

std::shared_ptr<TvdQueueDispatcher::Entry> TvdQueueDispatcher::takeNext() {
  std::lock_guard guard(lock_);
  if (pending_.empty()) return nullptr;
  auto entry = std::move(pending_.front());
  pending_.pop_front();
  return entry;
}

int TvdQueueDispatcher::processPending(std::chrono::milliseconds maxWait) {
  if (!isUIThread()) return 0;
  if (maxWait.count() > 0) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, maxWait, [&] { return !pending_.empty() || closed_; });
  }
  int ran = 0;
  // Only what is pending now: a task that posts again is run by the next call.
  std::size_t budget;
  {
    std::lock_guard guard(lock_);
    budget = pending_.size();
  }
  for (; budget > 0; --budget) {
    auto entry = takeNext();
    if (!entry) break;
    std::exception_ptr error;
    try {
      entry->task();
    } catch (...) {
      if (entry->synchronous) {
        error = std::current_exception();
      } else {
        reportExceptionTakeCurrent();
      }
    }
    ++ran;
    if (entry->synchronous) {
      std::lock_guard guard(lock_);
      entry->error = error;
      entry->done = true;
      changed_.notify_all();
    }
  }
  return ran;
}

void TvdQueueDispatcher::close() {
  std::lock_guard guard(lock_);
  closed_ = true;
  for (auto& entry : pending_) {
    entry->dropped = true;
    entry->done = true;
  }
  pending_.clear();
  changed_.notify_all();
}

std::size_t TvdQueueDispatcher::pendingCount() const {
  std::lock_guard guard(lock_);
  return pending_.size();
}

IvdDispatcher& vdDispatcher() {
  IvdDispatcher* installed = gInstalled.load();
  return installed != nullptr ? *installed : defaultDispatcher();
}

IvdDispatcher* setDispatcher(IvdDispatcher* dispatcher) { return gInstalled.exchange(dispatcher); }

void dispatcherWaitUntil(IvdDispatcher& dispatcher, const std::function<bool()>& done,
                         std::chrono::milliseconds step) {
  while (!done()) dispatcher.processPending(step);
  // What the worker handed over just before it finished still runs here.
  dispatcher.processPending();
}

}  // namespace vd
