/*
 * Checks the guard that sits in front of the memory manager and repeats failed requests with
 * doubled sizes. ScriptedManager plays the manager underneath: it fails on demand and logs the
 * sizes it sees, so a test can compare the exact series of attempts. The fixture slips it under
 * the guard and later restores the process's own manager, because all of this state is global.
 * When the attempts run out, the out-of-memory callback raises; without a callback the caller gets
 * null.
 */
#include "lib/common/vdMM.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/common/vdMM_PageAllocation.h"
#include "lib/common/vdMM_Utils.h"

namespace vd {
namespace {

// An underlying manager that refuses the first `failures` requests (negative: all of them) and records
// every size it was asked for.
struct ScriptedManager {
  // Static, because a manager is installed as three plain function pointers with no object to
  // carry state.
  static inline int failures = 0;
  static inline std::vector<std::size_t> sizes;
  static inline int frees = 0;

  static bool refuse(std::size_t size) {
    // Logged before the decision, so that refused attempts appear in the list too.
    sizes.push_back(size);
    if (failures == 0) return false;
    // A negative number is never counted down and therefore refuses for good.
    if (failures > 0) --failures;
    return true;
  }
  static void* get(std::size_t size) { return refuse(size) ? nullptr : std::malloc(size); }
  static void free(void* block) {
    ++frees;
    std::free(block);
  }
  // A refusal returns before std::realloc is called, so the old block remains valid.
  static void* realloc(void* block, std::size_t size) { return refuse(size) ? nullptr : std::realloc(block, size); }
};

// Puts the guard in front of the scripted manager for one test and restores the process's state after.
class MemoryGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The guard has to go first, or GetMemoryManager would return the guard and not the manager to
    // be restored. It is then installed again on top of the scripted one.
    ASSERT_TRUE(uninstallMemoryManager());
    original = GetMemoryManager();
    callback = getOutOfMemoryCallback();
    SetMemoryManager({&ScriptedManager::get, &ScriptedManager::free, &ScriptedManager::realloc});
    ASSERT_TRUE(InstallMemoryManager());
    // Reset after the installation, so the records hold nothing but the test's own requests.
    ScriptedManager::failures = 0;
    ScriptedManager::sizes.clear();
    ScriptedManager::frees = 0;
  }
  void TearDown() override {
    // The result is ignored, as a test may already have removed the guard. Only with it gone can
    // the original manager be put back and guarded anew.
    uninstallMemoryManager();
    SetMemoryManager(original);
    InstallMemoryManager();
    setOutOfMemoryCallback(callback);
  }

  TMemoryManager original;
  TOutOfMemoryCallback callback = nullptr;
};

std::vector<std::size_t> doublings(std::size_t from, int count) {
  std::vector<std::size_t> sizes;
  // doublings(1, 16) runs from 1 to 1 << 15 = 32,768.
  for (int i = 0; i < count; ++i) sizes.push_back(from << i);
  return sizes;
}

struct RetryCase {
  const char* why;
  std::size_t size;
  int failures;  // -1: every attempt fails
  std::vector<std::size_t> attempts;
  bool raises;
};

// After a failure the size is doubled and tried again while it stays below 131,072. The number of
// attempts is capped as well: starting from 1 they end after 16 at 32,768, although 65,536 would
// still be below the limit.
const RetryCase kRetryCases[] = {
    {"a small request that fails once gets a block of twice the size", 100, 1, {100, 200}, false},
    {"a large request is not tried again: twice its size is not below 131,072", 100000, -1, {100000}, true},
    {"a tiny request is tried 16 times, up to 32,768 bytes", 1, -1, doublings(1, 16), true},
    {"65,535 doubles to 131,070, still below the limit", 65535, -1, {65535, 131070}, true},
    {"65,536 doubles to exactly the limit and is not tried again", 65536, -1, {65536}, true},
    {"several failures in a row, then success", 3000, 3, {3000, 6000, 12000, 24000}, false},
};

TEST_F(MemoryGuardTest, GetRetriesFailedRequestsWithDoubledSizes) {
  for (const RetryCase& c : kRetryCases) {
    ScriptedManager::sizes.clear();
    ScriptedManager::failures = c.failures;
    // Stays null when the request raises, which makes the FreeMem at the end of the loop harmless.
    void* block = nullptr;
    if (c.raises) {
      try {
        block = GetMem(c.size);
        ADD_FAILURE() << c.why << ": no exception";
      } catch (const EOutOfMemory& e) {
        // Caught by its base type, so the class name is compared to show that the fatal kind was
        // raised.
        EXPECT_STREQ(e.className(), "EOutOfMemoryFatal") << c.why;
        EXPECT_EQ(e.message(), "Fatal exception: Out of Memory.") << c.why;
      }
    } else {
      block = GetMem(c.size);
      ASSERT_NE(block, nullptr) << c.why;
      std::memset(block, 0xAB, c.attempts.back());  // the whole larger block is usable
    }
    // The order counts as well as the sizes: an extra, missing or differently sized attempt fails
    // here.
    EXPECT_EQ(ScriptedManager::sizes, c.attempts) << c.why;
    FreeMem(block);
  }
}

TEST_F(MemoryGuardTest, ReallocateRetriesAndKeepsTheBlockWhenItFinallyFails) {
  char* block = static_cast<char*>(GetMem(10));
  // Eight bytes take in the terminating zero, so the text can be compared as a C string later.
  std::memcpy(block, "payload", 8);

  ScriptedManager::sizes.clear();
  ScriptedManager::failures = 1;
  block = static_cast<char*>(ReallocMem(block, 100));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ScriptedManager::sizes, (std::vector<std::size_t>{100, 200}));
  EXPECT_STREQ(block, "payload");

  // Without a callback the failed resize returns null, which lets the old block be examined
  // afterwards.
  setOutOfMemoryCallback(nullptr);
  ScriptedManager::sizes.clear();
  ScriptedManager::failures = -1;
  // The result isn't assigned to block: on failure the caller still owns the old block and has to
  // free it. 100,000 gets a single attempt, since its double is over the limit.
  EXPECT_EQ(ReallocMem(block, 100000), nullptr);
  EXPECT_EQ(ScriptedManager::sizes, std::vector<std::size_t>{100000});
  EXPECT_STREQ(block, "payload") << "a failed resize leaves the block as it was";
  ScriptedManager::failures = 0;
  FreeMem(block);
}

TEST_F(MemoryGuardTest, WithoutCallbackAFailedRequestGivesNull) {
  setOutOfMemoryCallback(nullptr);
  ScriptedManager::failures = -1;
  EXPECT_EQ(GetMem(1), nullptr);
  // The full series of attempts still takes place; only the exception at the end is missing.
  EXPECT_EQ(ScriptedManager::sizes.size(), 16u);
}

TEST_F(MemoryGuardTest, EmptyRequestsNeverReachTheManager) {
  // Null alone would prove little while every request fails; the empty log shows that the manager
  // was never asked.
  ScriptedManager::failures = -1;
  EXPECT_EQ(GetMem(0), nullptr);
  FreeMem(nullptr);
  EXPECT_TRUE(ScriptedManager::sizes.empty());
  EXPECT_EQ(ScriptedManager::frees, 0);

  ScriptedManager::failures = 0;
  // Resizing nothing acts as an allocation, so there is a real block for the resize to 0 to
  // release.
  void* block = ReallocMem(nullptr, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ReallocMem(block, 0), nullptr);
  EXPECT_EQ(ScriptedManager::frees, 1) << "resizing to 0 frees the block";
}

TEST_F(MemoryGuardTest, FreeGoesStraightToTheManagerUnderneath) {
  void* block = GetMem(64);
  FreeMem(block);
  EXPECT_EQ(ScriptedManager::frees, 1);
}

TEST_F(MemoryGuardTest, InstallingTwiceChangesNothing) {
  const TMemoryManager installed = GetMemoryManager();
  // A second installation must not take the guard itself as the manager underneath, as its
  // requests would then lead back to itself. The three unchanged pointers and the plain series
  // 100, 200 show that it didn't.
  EXPECT_FALSE(InstallMemoryManager());
  EXPECT_TRUE(isMemoryManagerInstalled());
  const TMemoryManager after = GetMemoryManager();
  EXPECT_EQ(after.GetMem, installed.GetMem);
  EXPECT_EQ(after.FreeMem, installed.FreeMem);
  EXPECT_EQ(after.ReallocMem, installed.ReallocMem);
  ScriptedManager::failures = 1;
  void* block = GetMem(100);
  EXPECT_EQ(ScriptedManager::sizes, (std::vector<std::size_t>{100, 200})) << "still one guard, over the same manager";
  FreeMem(block);
}

TEST_F(MemoryGuardTest, UninstallingPutsTheManagerBack) {
  EXPECT_TRUE(uninstallMemoryManager());
  EXPECT_FALSE(isMemoryManagerInstalled());
  // Removing it again reports false, because there is nothing left to take out.
  EXPECT_FALSE(uninstallMemoryManager());
  EXPECT_EQ(GetMemoryManager().GetMem, &ScriptedManager::get);

  ScriptedManager::failures = 1;
  EXPECT_EQ(GetMem(100), nullptr) << "without the guard a failure is not retried";
  // A single attempt at the requested size, with no doubling.
  EXPECT_EQ(ScriptedManager::sizes, std::vector<std::size_t>{100});
}

TEST_F(MemoryGuardTest, AGuardThatIsNoLongerInForceDoesNotCountAsInstalled) {
  const TMemoryManager guard = GetMemoryManager();
  SetMemoryManager({&ScriptedManager::get, &ScriptedManager::free, &ScriptedManager::realloc});
  // Two different questions: isMemoryManagerInstalled looks at the manager now in use, while
  // InstallMemoryManager goes by whether the guard was installed and not yet removed. Overwriting
  // the manager directly makes the two answers differ.
  EXPECT_FALSE(isMemoryManagerInstalled());
  EXPECT_FALSE(InstallMemoryManager()) << "the guard still counts as in force";
  // Putting the guard back brings both answers into line again before TearDown uninstalls it.
  SetMemoryManager(guard);
  EXPECT_TRUE(isMemoryManagerInstalled());
}

// Runs without the fixture, so it sees the manager and the callback the process started with.
TEST(MemoryGuard, IsInForceFromTheStart) {
  EXPECT_TRUE(isMemoryManagerInstalled());
  EXPECT_EQ(getOutOfMemoryCallback(), &raiseOutOfMemoryFatal);
  void* block = GetMem(32);
  ASSERT_NE(block, nullptr);
  block = ReallocMem(block, 4096);
  ASSERT_NE(block, nullptr);
  FreeMem(block);
}

TEST(MemoryGuard, NoPageAllocatingManagerExists) {
  EXPECT_FALSE(vdPAMM_Installed());
  // Filled with real functions beforehand, so the nulls below can only come from the call.
  TMemoryManager manager{&std::malloc, &std::free, &std::realloc};
  vdPAMM_GetMemoryManager(manager);
  EXPECT_EQ(manager.GetMem, nullptr);
  EXPECT_EQ(manager.FreeMem, nullptr);
  EXPECT_EQ(manager.ReallocMem, nullptr);
}

}  // namespace
}  // namespace vd
