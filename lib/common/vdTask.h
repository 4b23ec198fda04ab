// Work on the user-interface thread that waits without holding the thread. A coroutine that returns a TTask
// suspends at each co_await and goes on, on the user-interface thread, once what it waits for has come: a
// result that a callback brings (whenDone), work done on a thread of its own (onWorkerThread), another task.
// At every wait the thread goes back to its event loop, so that the window paints and answers meanwhile; no
// nested event loop runs. A task starts when it is awaited, or when a TTaskScope starts it; the scope owns
// what it started: destroying the scope first asks its tasks to stop, then destroys the tasks that still
// wait, and whatever they waited for then resumes nothing.
//
//   TTask<bool> fetchList(TDownloader& downloader) {
//     auto fetching = whenDone<bool>([&](TDone<bool> done) { downloader.fetch(std::move(done)); },
//                                    [&] { downloader.cancel(); });
//     const bool fetched = co_await fetching;
//     co_return fetched;
//   }
//   std::stop_source step = scope.start(useList(), [](std::exception_ptr error) { ... });
//   step.request_stop();   // the Cancel button: this task stops; scope.clear() or its end: every task
//
// Everything except the work given to onWorkerThread runs on the user-interface thread: a callback that
// brings a result is called there (from a dispatcher task or an event handler, at once or later), never from
// inside the task that waits for it.
//
// Stopping is one road, as with std::jthread: every task started in a scope has a stop source of its own
// (given to start or made there, and returned), which the scope's own stop also requests; the token travels
// with every task it awaits.
// A task reads it with thisTaskStop() and ends soon once it says so. Each wait ends on it:
// - whenDone takes a `cancel` that the stop calls (on the thread that asked for the stop, the user-interface
//   thread in the program) while the task waits: it makes what is awaited end soon (a line cut, a thread told
//   to stop), and the callback then brings whatever that ending gives, as usual. `cancel` must not call the
//   callback itself: the task would go on inside whoever asked for the stop.
// - work given to onWorkerThread gets a token of its own (a std::stop_token parameter), stopped with the
//   task's and also when the wait is destroyed, before that waits for the work: work that blocks (a socket
//   read, a wait for a lock, a question to the user-interface thread) must end soon once it says so
//   (register a std::stop_callback that cuts the line or wakes the wait, or wait on a
//   std::condition_variable_any with the token).
// A task started without `done` does not lose its exception: it goes to the exception report hooks (or to
// standard error when none is set).
//
// Two rules the compilers of this tree ask for. Define a coroutine out of line, in a source file (a lambda
// there is fine too): one that is inline (defined in a header or a class body) cannot be assembled by clang
// 14 with its function sanitizer, which CI uses. And co_await only a named local: GCC 12 destroys a temporary
// of a co_await operand twice (the lambda that makes an awaiter, or the task itself), so the awaitables here
// refuse an rvalue when compiling.
//
//   auto reading = onWorkerThread([file] { return read(file); });
//   const TDocument document = co_await reading;
//
// And one rule of lifetimes: a function that returns a task takes its parameters by value, never by
// reference. A task starts only when it is awaited, after the full expression that made it has ended, so a
// reference parameter bound to a temporary (`prepare(list->document_element())`) refers to nothing by the
// time the task first reads it; no sanitizer sees that reliably, as the temporary may live in the caller's
// coroutine frame, which stays allocated. What the task must read, it owns (a copy, a moved value, a handle,
// a shared_ptr); what it fills or shares with its caller, it gets as a pointer, which cannot bind to a
// temporary, and the caller awaits it in the same frame. A lambda that is a coroutine captures nothing when it
// is called as a temporary (its captures go with it before its first line runs). tools/check-coroutines.py,
// which CI runs, holds the tree to both.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

#include "lib/common/vdDispatcher.h"

namespace vd {

template <class T = void>
class TTask;

// The callback that brings a result of type T (none for void).
template <class T>
struct TDoneOf {
  using type = std::function<void(T)>;
};
template <>
struct TDoneOf<void> {
  using type = std::function<void()>;
};
template <class T = void>
using TDone = typename TDoneOf<T>::type;

namespace task_detail {

// A value, or nothing for void.
template <class T>
struct TSlot {
  std::optional<T> value;
  template <class U>
  void put(U&& given) {
    value.emplace(std::forward<U>(given));
  }
  T take() { return std::move(*value); }
};
template <>
struct TSlot<void> {
  void take() {}
};

struct TPromiseBase {
  std::coroutine_handle<> continuation;  // the task that awaits this one
  std::exception_ptr error;
  std::stop_token stop;  // its scope's, handed on to every task it awaits

  std::suspend_always initial_suspend() noexcept { return {}; }
  // The awaiting task goes on where this one ends, without a call deeper on the stack.
  struct TFinal {
    bool await_ready() noexcept { return false; }
    template <class Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> ended) noexcept {
      const std::coroutine_handle<> next = ended.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  TFinal final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T>
struct TPromise : TPromiseBase {
  TSlot<T> result;
  TTask<T> get_return_object() noexcept;
  template <class U>
  void return_value(U&& value) {
    result.put(std::forward<U>(value));
  }
  T take() {
    if (error) std::rethrow_exception(error);
    return result.take();
  }
};

template <>
struct TPromise<void> : TPromiseBase {
  TTask<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

// The stop token of the task that awaits, when it is one of ours (none otherwise).
template <class Promise>
std::stop_token stopOf(std::coroutine_handle<Promise> awaiting) noexcept {
  if constexpr (std::is_base_of_v<TPromiseBase, Promise>) {
    return awaiting.promise().stop;
  } else {
    return {};
  }
}

}  // namespace task_detail

// A coroutine's result: it runs when awaited (co_await) and gives its value or raises its exception there.
// Move-only; it owns the coroutine, which it destroys with itself.
template <class T>
class [[nodiscard]] TTask {
 public:
  using promise_type = task_detail::TPromise<T>;

  TTask() = default;
  TTask(TTask&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  TTask& operator=(TTask&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  TTask(const TTask&) = delete;
  TTask& operator=(const TTask&) = delete;
  ~TTask() {
    if (handle_) handle_.destroy();
  }

  struct TAwaiter {
    std::coroutine_handle<promise_type> handle;
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> awaiting) noexcept {
      handle.promise().continuation = awaiting;
      // A task that our own awaits stops with it; the scope's root has set the token already.
      if constexpr (std::is_base_of_v<task_detail::TPromiseBase, Promise>) {
        handle.promise().stop = awaiting.promise().stop;
      }
      return handle;
    }
    T await_resume() { return handle.promise().take(); }
  };
  // Awaited as a named local only (see the rules above).
  TAwaiter operator co_await() & noexcept { return TAwaiter{handle_}; }
  TAwaiter operator co_await() && = delete;

 private:
  friend struct task_detail::TPromise<T>;
  friend class TTaskScope;
  explicit TTask(std::coroutine_handle<promise_type> handle) : handle_(handle) {}

  std::coroutine_handle<promise_type> handle_;
};

namespace task_detail {
template <class T>
TTask<T> TPromise<T>::get_return_object() noexcept {
  return TTask<T>(std::coroutine_handle<TPromise<T>>::from_promise(*this));
}
inline TTask<void> TPromise<void>::get_return_object() noexcept {
  return TTask<void>(std::coroutine_handle<TPromise<void>>::from_promise(*this));
}
}  // namespace task_detail

// The stop token of the task that awaits it, without a suspension: `auto asking = thisTaskStop();` then
// `const std::stop_token stop = co_await asking;`. None outside our tasks.
struct TThisTaskStop {
  const std::stop_token* stop = nullptr;  // the awaiting task's, while it runs
  bool await_ready() const noexcept { return false; }
  template <class Promise>
  bool await_suspend(std::coroutine_handle<Promise> awaiting) noexcept {
    if constexpr (std::is_base_of_v<task_detail::TPromiseBase, Promise>) stop = &awaiting.promise().stop;
    return false;
  }
  std::stop_token await_resume() const noexcept { return stop != nullptr ? *stop : std::stop_token(); }
};
inline TThisTaskStop thisTaskStop() noexcept { return {}; }

// Owns the tasks it starts. A task runs at once up to its first wait; `done` is told how it ended (the
// exception that ended it, none when it ended well), on the user-interface thread, once the task has left the
// scope (so `done` may even destroy the scope). Without `done`, an exception goes to the report hooks.
// Destroying the scope (or clear) asks the tasks to stop (their stop token), then destroys the tasks that
// still wait. A task must not destroy its own scope while it runs.
class TTaskScope {
 public:
  using TEnded = std::function<void(std::exception_ptr error)>;

  TTaskScope() = default;
  ~TTaskScope();
  TTaskScope(const TTaskScope&) = delete;
  TTaskScope& operator=(const TTaskScope&) = delete;

  // Answers the task's own stop source (the one given, so that a caller can hold it before the task runs):
  // a stop requested there stops this task only (its waits end, and it goes on to its end); the scope's stop
  // requests it too.
  std::stop_source start(TTask<> task, TEnded done = {}, std::stop_source own = std::stop_source());
  // Requests the stop of every task started so far; they go on to their ends. Tasks started afterwards get
  // a new token.
  void requestStop();
  // Requests the stop of the tasks that still wait, then destroys them; none of their `done` is told. Tasks
  // started afterwards get a new token.
  void clear();
  // Whether a task started here still waits.
  bool busy() const { return !waiting_.empty(); }

 private:
  friend struct TTaskScopeAccess;
  std::list<std::coroutine_handle<>> waiting_;
  std::stop_source stop_;
};

// Waits for the result that a callback brings: `start` gets the callback and must see that it is called once,
// on the user-interface thread, at once (inside start) or later. A callback that comes after the waiting
// task was destroyed, or a second time, does nothing. `cancel`, when given, is called when the waiting
// task's stop is requested while it waits (see the opening comment): it makes the callback come soon.
template <class T = void>
class TResultWait {
 public:
  explicit TResultWait(std::function<void(TDone<T>)> start, std::function<void()> cancel = {})
      : start_(std::move(start)), cancel_(std::move(cancel)), state_(std::make_shared<TState>()) {}
  TResultWait(TResultWait&&) = default;
  TResultWait& operator=(TResultWait&&) = delete;
  ~TResultWait() {
    stopping_.reset();
    if (state_) {
      state_->gone = true;
      state_->waiting = nullptr;
    }
  }

  struct TAwaiter {
    TResultWait& wait;
    bool await_ready() const noexcept { return false; }
    // Started here, where the waiting task's stop is known; a result that comes at once needs no turn.
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> waiting) {
      wait.start_(callback(wait.state_));
      if (wait.state_->arrived) return false;
      if (wait.cancel_) {
        // A stop requested already calls `cancel` at once, here.
        wait.stopping_ = std::make_unique<std::stop_callback<TCancel>>(task_detail::stopOf(waiting),
                                                                       TCancel{wait.state_.get(), &wait.cancel_});
      }
      if (wait.state_->arrived) return false;
      wait.state_->waiting = waiting;
      return true;
    }
    T await_resume() { return wait.state_->result.take(); }
  };
  // Awaited as a named local only (see the rules above).
  TAwaiter operator co_await() & noexcept { return TAwaiter{*this}; }
  TAwaiter operator co_await() && = delete;

 private:
  struct TState {
    std::coroutine_handle<> waiting;
    task_detail::TSlot<T> result;
    bool arrived = false;
    bool gone = false;
  };
  // Calls `cancel` once the stop is requested, unless the result has come by then.
  struct TCancel {
    const TState* state;
    const std::function<void()>* cancel;
    void operator()() const {
      if (!state->arrived && !state->gone) (*cancel)();
    }
  };

  static void arrive(const std::shared_ptr<TState>& state) {
    state->arrived = true;
    if (const std::coroutine_handle<> waiting = std::exchange(state->waiting, nullptr)) waiting.resume();
  }
  static TDone<T> callback(std::shared_ptr<TState> state) {
    if constexpr (std::is_void_v<T>) {
      return [state = std::move(state)] {
        if (state->gone || state->arrived) return;
        arrive(state);
      };
    } else {
      return [state = std::move(state)](T value) {
        if (state->gone || state->arrived) return;
        state->result.put(std::move(value));
        arrive(state);
      };
    }
  }

  std::function<void(TDone<T>)> start_;
  std::function<void()> cancel_;
  std::shared_ptr<TState> state_;
  std::unique_ptr<std::stop_callback<TCancel>> stopping_;  // while the task waits (and until it ends)
};

template <class T = void, class Start>
TResultWait<T> whenDone(Start&& start, std::function<void()> cancel = {}) {
  return TResultWait<T>(std::function<void(TDone<T>)>(std::forward<Start>(start)), std::move(cancel));
}

// Runs the work on a thread of its own and waits for its result (or its exception); the user-interface
// thread goes on meanwhile, and the dispatcher brings the result back to it. The work must leave alone what
// the user-interface thread uses, and must not wait for that thread without its stop token. It gets a token
// of its own, stopped with the waiting task's and when the wait is destroyed: destroying the waiting task
// requests the stop of the work, then waits for it to end, so work that can block must end on it.
template <class T>
class TWorkerWait {
 public:
  TWorkerWait(std::function<T(std::stop_token)> work, IvdDispatcher& dispatcher)
      : work_(std::move(work)), dispatcher_(dispatcher), state_(std::make_shared<TState>()) {}
  TWorkerWait(TWorkerWait&&) = default;
  TWorkerWait& operator=(TWorkerWait&&) = delete;
  ~TWorkerWait() {
    if (state_) state_->waiting = nullptr;
    // Nobody waits for the work any more: it stops before it is waited for.
    stop_.request_stop();
    chained_.reset();
    if (thread_.joinable()) thread_.join();
  }

  struct TAwaiter {
    TWorkerWait& wait;
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> waiting) {
      wait.begin(task_detail::stopOf(waiting));
      // Set once the thread runs: its result comes through the dispatcher, after this has returned.
      wait.state_->waiting = waiting;
    }
    T await_resume() { return wait.end(); }
  };
  // Awaited as a named local only (see the rules above).
  TAwaiter operator co_await() & noexcept { return TAwaiter{*this}; }
  TAwaiter operator co_await() && = delete;

 private:
  struct TState {
    std::coroutine_handle<> waiting;  // touched on the user-interface thread only
    task_detail::TSlot<T> result;
    std::exception_ptr error;
  };
  // The waiting task's stop, handed on to the work's own.
  struct TStopWork {
    std::stop_source work;
    void operator()() noexcept { work.request_stop(); }
  };

  void begin(const std::stop_token& taskStop) {
    chained_ = std::make_unique<std::stop_callback<TStopWork>>(taskStop, TStopWork{stop_});
    thread_ =
        std::thread([state = state_, work = std::move(work_), dispatcher = &dispatcher_, stop = stop_.get_token()] {
          try {
            if constexpr (std::is_void_v<T>) {
              work(stop);
            } else {
              state->result.put(work(stop));
            }
          } catch (...) {
            state->error = std::current_exception();
          }
          dispatcher->post([state] {
            if (const std::coroutine_handle<> waiting = std::exchange(state->waiting, nullptr)) waiting.resume();
          });
        });
  }
  T end() {
    if (thread_.joinable()) thread_.join();
    chained_.reset();
    if (state_->error) std::rethrow_exception(state_->error);
    return state_->result.take();
  }

  std::function<T(std::stop_token)> work_;
  IvdDispatcher& dispatcher_;
  std::shared_ptr<TState> state_;
  std::stop_source stop_;
  std::unique_ptr<std::stop_callback<TStopWork>> chained_;  // from the task's stop to stop_, while it works
  std::thread thread_;
};

// The work may take a std::stop_token (the waiting task's) or nothing.
template <class Work>
auto onWorkerThread(Work&& work, IvdDispatcher& dispatcher = vdDispatcher()) {
  if constexpr (std::is_invocable_v<Work&, std::stop_token>) {
    using T = std::invoke_result_t<Work&, std::stop_token>;
    return TWorkerWait<T>(std::function<T(std::stop_token)>(std::forward<Work>(work)), dispatcher);
  } else {
    using T = std::invoke_result_t<Work&>;
    return TWorkerWait<T>(std::function<T(std::stop_token)>(
                              [work = std::forward<Work>(work)](std::stop_token) mutable { return work(); }),
                          dispatcher);
  }
}

}  // namespace vd
