/*
 * Checks a canvas lock that its holder may take again, while other threads wait in Lock. TryLock
 * succeeds only when nobody holds the canvas, and lockCount includes waiters as well as holders.
 * Promises or the count itself put the threads in order, so no test relies on sleeping.
 */
#include "lib/common/vdGraphics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace vd {
namespace {

TEST(CanvasLock, TryLockOnACanvasHeldByAnotherThreadFailsAtOnce) {
  TvdCanvasLock canvas;
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    canvas.Lock();
    locked.set_value();
    release.get_future().wait();  // holds until the test has tried; a blocking TryLock would hang here
    canvas.Unlock();
  });
  // Without this wait TryLock could run before the holder has the lock, and succeed.
  locked.get_future().wait();
  EXPECT_FALSE(canvas.TryLock());
  EXPECT_EQ(canvas.lockCount(), 1);
  release.set_value();
  holder.join();

  EXPECT_TRUE(canvas.TryLock()) << "free again once the holder unlocked";
  canvas.Unlock();
  EXPECT_EQ(canvas.lockCount(), 0);
}

TEST(CanvasLock, TheHolderMayLockAgainButTryLockRefusesItToo) {
  TvdCanvasLock canvas;
  canvas.Lock();
  canvas.Lock();
  EXPECT_EQ(canvas.lockCount(), 2);
  EXPECT_FALSE(canvas.TryLock()) << "TryLock answers only for a canvas nobody holds";
  canvas.Unlock();
  EXPECT_FALSE(canvas.TryLock());
  canvas.Unlock();
  ASSERT_TRUE(canvas.TryLock());
  canvas.Unlock();
}

TEST(CanvasLock, LockWaitsForTheHolderAndCountsTheWaiter) {
  TvdCanvasLock canvas;
  canvas.Lock();
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    canvas.Lock();
    entered = true;
    canvas.Unlock();
  });
  while (canvas.lockCount() < 2) std::this_thread::yield();
  // A count of 2 means the waiter has announced itself, and since this thread still holds the lock
  // it cannot have passed Lock.
  EXPECT_FALSE(entered.load());
  canvas.Unlock();
  waiter.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(canvas.lockCount(), 0);
}

TEST(CanvasLock, CanvasesLockIndependently) {
  TvdCanvasLock first;
  TvdCanvasLock second;
  first.Lock();
  EXPECT_TRUE(second.TryLock());
  second.Unlock();
  first.Unlock();
}

}  // namespace
}  // namespace vd
