/*
 * Checks that asking for the lowest priority moves only the asking thread: a worker reaches nice
 * value 19 while its starter keeps its own.
 */
#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <thread>

namespace vd::platform {
namespace {

TEST(ThreadPriority, LowestAppliesToTheCallingThreadOnly) {
  const int before = currentThreadNiceValue();
  int worker = -100;
  std::thread([&] {
    EXPECT_TRUE(setCurrentThreadLowestPriority());
    worker = currentThreadNiceValue();
  }).join();
  EXPECT_EQ(worker, 19);
  EXPECT_EQ(currentThreadNiceValue(), before) << "the caller's thread keeps its priority";
}

}  // namespace
}  // namespace vd::platform
