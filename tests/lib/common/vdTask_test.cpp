// Tasks that wait without holding the user-interface thread: what they wait for resumes them from the
// dispatcher's queue, their values and exceptions reach the task that awaits them, and a scope that goes
// takes its waiting tasks with it, so that what comes late resumes nothing.
#include "lib/common/vdTask.h"

#include <gtest/gtest.h>

#include "lib/common/vdExceptionHooks.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vd {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// A result that a test hands over when it chooses; nothing until then.
struct TPending {
  TDone<int> done;
  void bring(int value) { std::exchange(done, nullptr)(value); }
};

TTask<int> waitFor(TPending* pending) {
  auto given = whenDone<int>([pending](TDone<int> done) { pending->done = std::move(done); });
  co_return co_await given;
}

TTask<int> twice(TPending* first, TPending* second) {
  TTask<int> waitingForFirst = waitFor(first);
  const int a = co_await waitingForFirst;
  TTask<int> waitingForSecond = waitFor(second);
  const int b = co_await waitingForSecond;
  co_return a * 10 + b;
}

TTask<> record(TTask<int> task, Log* log) { log->push_back("value " + std::to_string(co_await task)); }

TTask<int> immediately(int value) { co_return value; }

TTask<int> raise(const char* text) {
  throw std::runtime_error(text);
  co_return 0;
}

std::string failure(std::exception_ptr error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(Task, ATaskRunsAtOnceUpToItsFirstWaitAndGoesOnWhenTheResultComes) {
  TTaskScope scope;
  Log log;
  TPending first, second;
  bool ended = false;
  scope.start(record(twice(&first, &second), &log), [&](std::exception_ptr error) {
    ended = true;
    EXPECT_FALSE(error);
  });
  ASSERT_TRUE(first.done) << "started at once";
  EXPECT_TRUE(scope.busy());
  first.bring(4);
  EXPECT_FALSE(ended);
  ASSERT_TRUE(second.done) << "went on to the second wait";
  second.bring(2);
  EXPECT_TRUE(ended);
  EXPECT_EQ(log, Log{"value 42"});
  EXPECT_FALSE(scope.busy());
}

TEST(Task, WhatCompletesAtOnceNeedsNoTurn) {
  TTaskScope scope;
  Log log;
  bool ended = false;
  scope.start(record(immediately(7), &log), [&](std::exception_ptr) { ended = true; });
  EXPECT_TRUE(ended);
  EXPECT_EQ(log, Log{"value 7"});

  // A callback called inside its start brings the result without a suspension.
  auto atOnce = []() -> TTask<int> {
    auto given = whenDone<int>([](TDone<int> done) { done(3); });
    co_return co_await given;
  };
  scope.start(record(atOnce(), &log));
  EXPECT_EQ(log, (Log{"value 7", "value 3"}));
}

TEST(Task, AnExceptionTravelsToTheTaskThatAwaitsAndToTheScope) {
  struct Case {
    const char* why;
    std::function<TTask<int>()> make;
    std::string error;
  };
  const Case cases[] = {
      {"raised before any wait", [] { return raise("at once"); }, "at once"},
      {"raised by the callback's start",
       [] {
         return []() -> TTask<int> {
           auto given = whenDone<int>([](TDone<int>) { throw std::runtime_error("no start"); });
           co_return co_await given;
         }();
       },
       "no start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TTaskScope scope;
    Log log;
    std::string told;
    scope.start(record(c.make(), &log), [&](std::exception_ptr error) { told = failure(error); });
    EXPECT_EQ(told, c.error);
    EXPECT_TRUE(log.empty());
  }

  // Caught where it is awaited, the task goes on.
  TTaskScope scope;
  Log log;
  auto catching = [&]() -> TTask<> {
    try {
      TTask<int> raising = raise("caught");
      co_await raising;
    } catch (const std::exception& e) {
      log.push_back(e.what());
    }
  };
  scope.start(catching());
  EXPECT_EQ(log, Log{"caught"});
}

TEST(Task, AScopeThatGoesTakesItsWaitingTasksAndALateResultResumesNothing) {
  Log log;
  TPending pending;
  struct TNoted {
    Log& log;
    ~TNoted() { log.push_back("the task's locals went"); }
  };
  auto waiting = [&]() -> TTask<> {
    TNoted noted{log};
    TTask<int> waiting = waitFor(&pending);
    log.push_back("got " + std::to_string(co_await waiting));
  };
  bool told = false;
  {
    TTaskScope scope;
    scope.start(waiting(), [&](std::exception_ptr) { told = true; });
    ASSERT_TRUE(pending.done);
  }
  EXPECT_EQ(log, Log{"the task's locals went"});
  pending.bring(5);
  pending.done = nullptr;
  EXPECT_EQ(log, Log{"the task's locals went"});
  EXPECT_FALSE(told);
}

TEST(Task, DoneMayDestroyTheScopeThatRanTheTask) {
  auto scope = std::make_unique<TTaskScope>();
  TPending pending;
  Log log;
  bool told = false;
  scope->start(record(waitFor(&pending), &log), [&](std::exception_ptr) {
    told = true;
    scope.reset();
  });
  pending.bring(1);
  EXPECT_TRUE(told);
  EXPECT_EQ(scope, nullptr);
}

TEST(Task, WorkOnAThreadOfItsOwnComesBackThroughTheDispatcher) {
  TvdQueueDispatcher dispatcher;
  TTaskScope scope;
  const std::thread::id ui = std::this_thread::get_id();
  std::thread::id workedOn;
  std::thread::id wentOnOn;
  int result = 0;
  auto task = [&]() -> TTask<> {
    auto working = onWorkerThread(
        [&] {
          workedOn = std::this_thread::get_id();
          return 6;
        },
        dispatcher);
    result = co_await working;
    wentOnOn = std::this_thread::get_id();
  };
  bool ended = false;
  scope.start(task(), [&](std::exception_ptr) { ended = true; });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ended && std::chrono::steady_clock::now() < deadline) dispatcher.processPending(10ms);
  ASSERT_TRUE(ended);
  EXPECT_EQ(result, 6);
  EXPECT_NE(workedOn, ui);
  EXPECT_EQ(wentOnOn, ui) << "the task goes on on the user-interface thread";

  // The work's exception is raised where the task waited.
  std::string told;
  auto failing = [&]() -> TTask<> {
    auto working = onWorkerThread([]() -> int { throw std::runtime_error("the work failed"); }, dispatcher);
    co_await working;
  };
  scope.start(failing(), [&](std::exception_ptr error) { told = failure(error); });
  while (told.empty() && std::chrono::steady_clock::now() < deadline) dispatcher.processPending(10ms);
  EXPECT_EQ(told, "the work failed");
}

TEST(Task, AScopeThatGoesWaitsForTheWorkItStarted) {
  TvdQueueDispatcher dispatcher;
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  bool resumed = false;
  std::thread releaser;
  {
    TTaskScope scope;
    auto task = [&]() -> TTask<> {
      auto working = onWorkerThread(
          [&] {
            while (!release) std::this_thread::sleep_for(1ms);
            finished = true;
          },
          dispatcher);
      co_await working;
      resumed = true;
    };
    scope.start(task());
    releaser = std::thread([&] {
      std::this_thread::sleep_for(50ms);
      release = true;
    });
  }
  EXPECT_TRUE(finished) << "the scope waited for the work";
  releaser.join();
  dispatcher.processPending();
  EXPECT_FALSE(resumed) << "the result that came back resumed nothing";
}

// What co_await asks of its operand, in a form a requires-expression can test: an rvalue operand (the
// temporary GCC 12 would destroy twice) has no way to be awaited.
template <class Awaitable>
concept AwaitableAsRvalue = requires(Awaitable&& awaitable) {
  std::move(awaitable).operator co_await();
};
template <class Awaitable>
concept AwaitableAsLvalue = requires(Awaitable& awaitable) {
  awaitable.operator co_await();
};

TEST(Task, OnlyANamedAwaitableCanBeAwaited) {
  static_assert(AwaitableAsLvalue<TTask<int>> && !AwaitableAsRvalue<TTask<int>>);
  static_assert(AwaitableAsLvalue<TTask<>> && !AwaitableAsRvalue<TTask<>>);
  static_assert(AwaitableAsLvalue<TResultWait<int>> && !AwaitableAsRvalue<TResultWait<int>>);
  static_assert(AwaitableAsLvalue<TWorkerWait<int>> && !AwaitableAsRvalue<TWorkerWait<int>>);
  static_assert(AwaitableAsLvalue<TWorkerWait<void>> && !AwaitableAsRvalue<TWorkerWait<void>>);
}

// Work that blocks until its stop token says to stop, as a line does until it is cut.
struct TBlockingWork {
  std::atomic<bool>& started;
  std::atomic<bool>& stopped;
  void operator()(std::stop_token stop) const {
    std::mutex lock;
    std::condition_variable_any woken;
    std::unique_lock guard(lock);
    started = true;
    // Bounded only so that a fault here fails the test instead of hanging it.
    woken.wait_for(guard, stop, 30s, [] { return false; });
    stopped = stop.stop_requested();
  }
};

TEST(Task, AScopeThatGoesStopsTheWorkOfItsTasksBeforeItWaitsForIt) {
  TvdQueueDispatcher dispatcher;
  std::atomic<bool> started{false};
  std::atomic<bool> stopped{false};
  bool resumed = false;
  // The work is awaited two tasks down: the token travels with every task awaited.
  auto inner = [&]() -> TTask<> {
    auto working = onWorkerThread(TBlockingWork{started, stopped}, dispatcher);
    co_await working;
    resumed = true;
  };
  auto outer = [&]() -> TTask<> {
    TTask<> waiting = inner();
    co_await waiting;
  };
  auto scope = std::make_unique<TTaskScope>();
  scope->start(outer());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!started && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(started);

  const auto closing = std::chrono::steady_clock::now();
  scope.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 5s) << "the work was stopped, not waited out";
  EXPECT_TRUE(stopped);
  dispatcher.processPending();
  EXPECT_FALSE(resumed);

  // A scope that was cleared starts the next task with a token that is not stopped.
  TTaskScope reused;
  TPending pending;
  Log log;
  reused.start(record(waitFor(&pending), &log));
  reused.clear();
  std::optional<bool> stopRequested;
  auto looking = [&]() -> TTask<> {
    auto working = onWorkerThread([](std::stop_token stop) { return stop.stop_requested(); }, dispatcher);
    stopRequested = co_await working;
  };
  reused.start(looking());
  while (!stopRequested && std::chrono::steady_clock::now() < deadline) dispatcher.processPending(10ms);
  EXPECT_EQ(stopRequested, false);
}

// A result that a test hands over when it chooses, and whose wait a stop cancels (as a line is cut): the
// cancel is written down; the result still comes through the callback.
struct TCancellable {
  TDone<int> done;
  int cancels = 0;
  void bring(int value) {
    if (done) std::exchange(done, nullptr)(value);
  }
};

TTask<int> waitForCancellable(TCancellable* pending) {
  auto given =
      whenDone<int>([pending](TDone<int> done) { pending->done = std::move(done); }, [pending] { ++pending->cancels; });
  co_return co_await given;
}

// Waits, then notes whether its stop was requested by the time the result came.
TTask<> waitAndLook(TCancellable* pending, Log* log) {
  TTask<int> waiting = waitForCancellable(pending);
  const int value = co_await waiting;
  auto asking = thisTaskStop();
  const std::stop_token stop = co_await asking;
  log->push_back(std::to_string(value) + (stop.stop_requested() ? " stopped" : " going on"));
}

// One stop road: each task started in a scope has a stop source of its own (the Cancel button stops the step
// that runs), and the scope's stop requests them all (the program's end). A wait whose task is stopped gets
// its cancel called, once, and only while it waits.
TEST(Task, EachTaskStopsOnItsOwnAndEveryTaskWithItsScope) {
  TTaskScope scope;
  Log log;
  TCancellable first, second;
  std::stop_source firstStop = scope.start(waitAndLook(&first, &log));
  std::stop_source secondStop = scope.start(waitAndLook(&second, &log));
  ASSERT_TRUE(first.done && second.done);

  firstStop.request_stop();
  EXPECT_EQ(first.cancels, 1);
  EXPECT_EQ(second.cancels, 0) << "the other task goes on";
  EXPECT_TRUE(log.empty()) << "the cancel brings the result through the callback, later";
  first.bring(1);
  EXPECT_EQ(log, Log{"1 stopped"});
  firstStop.request_stop();
  EXPECT_EQ(first.cancels, 1);

  scope.requestStop();
  EXPECT_EQ(second.cancels, 1);
  EXPECT_TRUE(secondStop.stop_requested());
  second.bring(2);
  EXPECT_EQ(log, (Log{"1 stopped", "2 stopped"}));

  // A task started after the scope's stop is not stopped; a result that came needs no cancel.
  TCancellable third;
  std::stop_source thirdStop = scope.start(waitAndLook(&third, &log));
  third.bring(3);
  thirdStop.request_stop();
  EXPECT_EQ(third.cancels, 0);
  EXPECT_EQ(log.back(), "3 going on");

  // A task whose stop came before it waits has its wait cancelled at once.
  TCancellable late;
  TPending gate;
  auto gated = [&]() -> TTask<> {
    TTask<int> opening = waitFor(&gate);
    co_await opening;
    TTask<> looking = waitAndLook(&late, &log);
    co_await looking;
  };
  std::stop_source gatedStop = scope.start(gated());
  gatedStop.request_stop();
  gate.bring(0);
  EXPECT_EQ(late.cancels, 1);
  late.bring(4);
  EXPECT_EQ(log.back(), "4 stopped");
  EXPECT_FALSE(scope.busy());
}

// A coroutine that is none of ours (it carries no stop token) and that the test destroys while it waits.
struct TBareTask {
  struct promise_type {
    TBareTask get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept {}
  };
  std::coroutine_handle<promise_type> handle;
};

// A worker wait that goes stops its work before it waits for it, whatever stops the task that awaits it (here
// nothing does): nothing waits for work that waits for something only a stop ends.
TEST(Task, AWorkerWaitThatGoesStopsItsWorkBeforeItWaitsForIt) {
  TvdQueueDispatcher dispatcher;
  std::atomic<bool> started{false};
  std::atomic<bool> stopped{false};
  auto awaiting = [&]() -> TBareTask {
    auto working = onWorkerThread(TBlockingWork{started, stopped}, dispatcher);
    co_await working;
  };
  TBareTask task = awaiting();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!started && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(started);

  const auto going = std::chrono::steady_clock::now();
  task.handle.destroy();
  EXPECT_LT(std::chrono::steady_clock::now() - going, 5s) << "the work was waited out";
  EXPECT_TRUE(stopped);
  dispatcher.processPending();
}

TEST(Task, AnExceptionThatNobodyWaitsForIsReported) {
  std::vector<std::string> reported;
  setExceptionReportHooks([&](const Exception& e) { reported.push_back(e.message()); },
                          [&](const std::string& text) { reported.push_back(text); });
  TTaskScope scope;
  TPending pending;
  auto failingLater = [&]() -> TTask<> {
    TTask<int> waiting = waitFor(&pending);
    co_await waiting;
    throw EInvalidOperation("the step failed");
  };
  scope.start(failingLater());
  pending.bring(1);
  Log log;
  scope.start(record(raise("at once"), &log));
  clearExceptionReportHooks();
  EXPECT_EQ(reported, (std::vector<std::string>{"the step failed", "std::runtime_error: at once"}));

  // Without a reporter it still reaches standard error; an abort stays silent.
  testing::internal::CaptureStderr();
  scope.start(record(raise("nobody reports"), &log));
  scope.start([]() -> TTask<> {
    throw EAbort();
    co_return;
  }());
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("nobody reports"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("aborted"), std::string::npos) << printed;
}

}  // namespace
}  // namespace vd
