/*
 * Checks the queue that lets other threads hand work to the user-interface thread, a part played
 * here by the test thread that makes the dispatcher. Workers either post a task and go on, or call
 * synchronize and wait until it has run; queued tasks run only when the test thread calls
 * processPending. A test must therefore keep processing while a worker waits in synchronize, since
 * joining the worker first would block both threads for good. The last test swaps the dispatcher
 * of the whole process and puts it back.
 */
#include "lib/common/vdDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/vdExceptionHooks.h"

namespace vd {
namespace {

using namespace std::chrono_literals;

TEST(QueueDispatcher, ASynchronousCallRunsOnTheUIThreadAndWaits) {
  TvdQueueDispatcher dispatcher;
  std::thread::id ranOn;
  // Atomic because the worker writes it while this thread polls it. The thread id needs no such
  // care, as it is read only after the join.
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    dispatcher.synchronize([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  // Gives the worker time to get into synchronize; without the pause the check below could pass
  // merely because the worker had not started.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned) << "the worker waits until the user-interface thread has run the task";
  dispatcherWaitUntil(dispatcher, [&] { return returned.load(); });
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(QueueDispatcher, OnTheUIThreadASynchronousCallRunsAtOnce) {
  TvdQueueDispatcher dispatcher;
  int ran = 0;
  // Queueing the task and waiting would block here, since this is the very thread that would have
  // to run it.
  dispatcher.synchronize([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(dispatcher.pendingCount(), 0u);
}

TEST(QueueDispatcher, TheTasksExceptionTravelsToTheWorker) {
  TvdQueueDispatcher dispatcher;
  // The loop after this has to process until the future is ready. Calling get() straight away
  // would block this thread while the worker waits for it.
  auto result = std::async(std::launch::async, [&]() -> std::string {
    try {
      dispatcher.synchronize([] { throw EConvertError("not a number"); });
    } catch (const EConvertError& e) {
      return e.what();
    }
    return "no exception";
  });
  while (result.wait_for(0ms) != std::future_status::ready) dispatcher.processPending(10ms);
  EXPECT_EQ(result.get(), "not a number");
}

TEST(QueueDispatcher, PostedTasksRunInOrderWhenTheUIThreadProcesses) {
  TvdQueueDispatcher dispatcher;
  std::vector<int> order;
  std::thread worker([&] {
    // The task copies i, since it runs after the loop has ended.
    for (int i = 0; i < 5; ++i) dispatcher.post([&order, i] { order.push_back(i); });
  });
  // Joining first is fine for posts, which do not wait, and it ensures that all five tasks are
  // queued before the count is checked.
  worker.join();
  EXPECT_TRUE(order.empty()) << "nothing runs before the user-interface thread processes";
  EXPECT_EQ(dispatcher.processPending(), 5);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(QueueDispatcher, AFailingPostIsReportedAndTheRestStillRuns) {
  TvdQueueDispatcher dispatcher;
  std::vector<std::string> reports;
  setExceptionReportHooks([&](const Exception& e) { reports.push_back(e.what()); }, nullptr);
  bool second = false;
  dispatcher.post([] { throw EListError("list index out of bounds"); });
  dispatcher.post([&] { second = true; });
  // The count includes the task that threw.
  EXPECT_EQ(dispatcher.processPending(), 2);
  // The hook holds a reference to the local reports, so it has to be gone before the test returns.
  clearExceptionReportHooks();
  EXPECT_TRUE(second);
  EXPECT_EQ(reports, std::vector<std::string>{"list index out of bounds"});
}

TEST(QueueDispatcher, ATaskPostedByATaskWaitsForTheNextStep) {
  TvdQueueDispatcher dispatcher;
  int ran = 0;
  dispatcher.post([&] {
    ++ran;
    dispatcher.post([&] { ++ran; });
  });
  // A step runs only the tasks that were queued when it began. Otherwise a task that posts itself
  // again would keep processPending from ever returning.
  EXPECT_EQ(dispatcher.processPending(), 1);
  EXPECT_EQ(dispatcher.processPending(), 1);
  EXPECT_EQ(ran, 2);
}

TEST(QueueDispatcher, TheWaitStepWakesForAPostInsteadOfSleepingItsTime) {
  TvdQueueDispatcher dispatcher;
  std::thread worker([&] {
    // The delay lets the step below begin its wait on an empty queue, so that the post has
    // something to wake.
    std::this_thread::sleep_for(20ms);
    dispatcher.post([] {});
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(dispatcher.processPending(5s), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  worker.join();
  EXPECT_EQ(dispatcher.processPending(1ms), 0) << "nothing came: the step just waited";
}

TEST(QueueDispatcher, OtherThreadsCannotProcess) {
  TvdQueueDispatcher dispatcher;
  bool ran = false;
  dispatcher.post([&] { ran = true; });
  // A call from a foreign thread returns 0 and leaves the task queued, which is why the last step
  // of this test still finds one.
  std::async(std::launch::async, [&] { EXPECT_EQ(dispatcher.processPending(), 0); }).get();
  EXPECT_FALSE(ran);
  EXPECT_EQ(dispatcher.processPending(), 1);
}

TEST(QueueDispatcher, ClosingReleasesAWaitingWorker) {
  TvdQueueDispatcher dispatcher;
  auto result = std::async(std::launch::async, [&]() -> std::string {
    try {
      dispatcher.synchronize([] {});
    } catch (const EDispatcherClosed&) {
      return "closed";
    }
    return "ran";
  });
  while (dispatcher.pendingCount() == 0) std::this_thread::sleep_for(1ms);
  // The loop above has seen the task in the queue, so closing meets a worker that is already
  // inside synchronize and must be let go with an exception.
  dispatcher.close();
  EXPECT_EQ(result.get(), "closed");
  // get() rethrows in this thread what the worker's call threw, so EXPECT_THROW can see it.
  EXPECT_THROW(std::async(std::launch::async, [&] { dispatcher.synchronize([] {}); }).get(), EDispatcherClosed);
  dispatcher.post([] {});
  EXPECT_EQ(dispatcher.pendingCount(), 0u) << "posts after closing are dropped";
}

TEST(ProcessDispatcher, TheDefaultIsAQueueOnTheMainThreadAndCanBeReplaced) {
  IvdDispatcher& standard = vdDispatcher();
  EXPECT_TRUE(standard.isUIThread()) << "gtest runs on the main thread";
  bool ran = false;
  std::thread([&] { vdDispatcher().post([&] { ran = true; }); }).join();
  // Exactly one task is expected, so this also relies on no earlier test having left one in the
  // shared queue.
  EXPECT_EQ(vdDispatcher().processPending(), 1);
  EXPECT_TRUE(ran);

  TvdQueueDispatcher mine;
  // setDispatcher returns the one set before, and a null pointer as long as the default is in use.
  EXPECT_EQ(setDispatcher(&mine), nullptr);
  EXPECT_EQ(&vdDispatcher(), &mine);
  // Has to happen before the local dispatcher is destroyed, or the process would keep a pointer to
  // a dead object.
  EXPECT_EQ(setDispatcher(nullptr), &mine);
  EXPECT_EQ(&vdDispatcher(), &standard);
}

}  // namespace
}  // namespace vd
