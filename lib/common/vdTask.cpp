#include "lib/common/vdTask.h"

#include <optional>
#include <stop_token>

#include "lib/common/vdExceptionHooks.h"

namespace vd {

// The coroutine that runs a started task to its end: it leaves the scope, then tells `done`. It frees itself
// when it ends; the scope destroys it while it waits.
struct TTaskScopeAccess {
  struct TStopTask {
    std::stop_source task;
    void operator()() noexcept { task.request_stop(); }
  };
  struct TRoot {
    struct promise_type {
      TTaskScope* scope = nullptr;
      std::list<std::coroutine_handle<>>::iterator place;
      // The scope's stop requests the task's own, for as long as the task is the scope's.
      std::optional<std::stop_callback<TStopTask>> stopWithScope;

      TRoot get_return_object() noexcept { return TRoot{std::coroutine_handle<promise_type>::from_promise(*this)}; }
      std::suspend_always initial_suspend() noexcept { return {}; }
      std::suspend_never final_suspend() noexcept { return {}; }
      void return_void() noexcept {}
      // Only `done` can raise here; nobody is left to hear it but the report hooks.
      void unhandled_exception() noexcept { reportExceptionTakeCurrent(); }
    };
    std::coroutine_handle<promise_type> handle;
  };

  // Takes the running root out of its scope's list, without suspending it.
  struct TLeave {
    bool await_ready() noexcept { return false; }
    bool await_suspend(std::coroutine_handle<TRoot::promise_type> root) noexcept {
      TRoot::promise_type& promise = root.promise();
      if (promise.scope != nullptr) promise.scope->waiting_.erase(promise.place);
      promise.scope = nullptr;
      promise.stopWithScope.reset();
      return false;
    }
    void await_resume() noexcept {}
  };

  static TRoot run(TTask<> task, TTaskScope::TEnded done);
};

TTaskScopeAccess::TRoot TTaskScopeAccess::run(TTask<> task, TTaskScope::TEnded done) {
  std::exception_ptr error;
  try {
    co_await task;
  } catch (...) {
    error = std::current_exception();
  }
  co_await TLeave{};
  if (done) {
    done(error);
  } else if (error) {
    // Nobody waits for this task's end: its failure is reported rather than lost.
    reportUnheardException(error);
  }
}

TTaskScope::~TTaskScope() { clear(); }

std::stop_source TTaskScope::start(TTask<> task, TEnded done, std::stop_source own) {
  if (task.handle_) task.handle_.promise().stop = own.get_token();
  const TTaskScopeAccess::TRoot root = TTaskScopeAccess::run(std::move(task), std::move(done));
  waiting_.push_back(root.handle);
  TTaskScopeAccess::TRoot::promise_type& promise = root.handle.promise();
  promise.scope = this;
  promise.place = std::prev(waiting_.end());
  promise.stopWithScope.emplace(stop_.get_token(), TTaskScopeAccess::TStopTask{own});
  root.handle.resume();
  return own;
}

void TTaskScope::requestStop() {
  stop_.request_stop();
  stop_ = std::stop_source();
}

void TTaskScope::clear() {
  if (waiting_.empty()) return;
  // Work of the tasks that blocks (a line, a wait) ends on the stop before their destruction waits for it.
  stop_.request_stop();
  while (!waiting_.empty()) {
    const std::coroutine_handle<> root = waiting_.front();
    waiting_.pop_front();
    root.destroy();
  }
  stop_ = std::stop_source();
}

}  // namespace vd
