/*
 * Drives the Qt dispatcher from the application thread while other threads post to it or call it
 * synchronously. A task handed over from a worker runs when the application thread pumps, through
 * processPending or dispatcherWaitUntil. A synchronous caller stays blocked until then, so these
 * tests pump first and join or collect the result afterwards. The last test goes through the
 * process-wide dispatcher instead of a local one.
 */
#include "lib/common/ui/vdQtDispatcher.h"

#include <QCoreApplication>
#include <QThread>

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

TEST(QtDispatcher, AWorkersSynchronousCallRunsOnTheApplicationThread) {
  TvdQtDispatcher dispatcher;
  EXPECT_TRUE(dispatcher.isUIThread());
  QThread* ranOn = nullptr;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    EXPECT_FALSE(dispatcher.isUIThread());
    dispatcher.synchronize([&] { ranOn = QThread::currentThread(); });
    returned = true;
  });
  // Joining first would hang: the worker sits in synchronize until this thread runs its task.
  dispatcherWaitUntil(dispatcher, [&] { return returned.load(); });
  worker.join();
  EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(QtDispatcher, TheTasksExceptionTravelsToTheWorker) {
  TvdQtDispatcher dispatcher;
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

TEST(QtDispatcher, PostsRunInOrderInTheWaitStepAndFailuresAreReported) {
  TvdQtDispatcher dispatcher;
  std::vector<std::string> reports;
  setExceptionReportHooks([&](const Exception& e) { reports.push_back(e.what()); }, nullptr);
  std::vector<int> order;
  // The thread is joined before any pumping, which shows that post does not wait for its task.
  std::thread([&] {
    dispatcher.post([&] { order.push_back(1); });
    dispatcher.post([] { throw EListError("list index out of bounds"); });
    dispatcher.post([&] { order.push_back(3); });
  }).join();
  EXPECT_TRUE(order.empty());
  int ran = 0;
  // The count includes the task that throws, so three posts give 3 although order gets two
  // entries.
  for (int i = 0; i < 100 && ran < 3; ++i) ran += dispatcher.processPending(10ms);
  // The hook refers to the local reports, so it must go before that vector does.
  clearExceptionReportHooks();
  EXPECT_EQ(ran, 3);
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_EQ(reports, std::vector<std::string>{"list index out of bounds"});
}

TEST(QtDispatcher, TheWaitStepWaitsNoLongerThanAskedAndWakesForAPost) {
  TvdQtDispatcher dispatcher;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(dispatcher.processPending(30ms), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

  std::thread worker([&] {
    std::this_thread::sleep_for(20ms);
    dispatcher.post([] {});
  });
  int ran = 0;
  // The post comes after about 20ms. A wait that slept through it would last the full 5s and miss
  // the 4s limit.
  started = std::chrono::steady_clock::now();
  while (ran == 0 && std::chrono::steady_clock::now() - started < 5s) ran = dispatcher.processPending(5s);
  worker.join();
  EXPECT_EQ(ran, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "woken by the post, not by the time";
}

TEST(QtDispatcher, InstallingMakesItTheProcesssDispatcher) {
  installQtDispatcher();
  IvdDispatcher& installed = vdDispatcher();
  EXPECT_NE(dynamic_cast<TvdQtDispatcher*>(&installed), nullptr);
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    int value = 0;
    vdDispatcher().synchronize([&] { value = 42; });
    returned = value == 42;
  });
  dispatcherWaitUntil(vdDispatcher(), [&] { return returned.load(); });
  worker.join();
  setDispatcher(nullptr);
}

}  // namespace
}  // namespace vd
