/*
 * Checks the named mutex against the Windows rules it follows: who creates and who opens,
 * ownership by thread and count, timeouts, and what becomes of a mutex when handles close or
 * processes end. Within one process, two handles on the same name act as rivals. Where a real
 * second process is needed, the holdMutex role runs in a peer that shares the sandbox, and the two
 * sides keep in step through the "holding" and "quit" signals.
 */
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Identity.h"
#include "platform/Processes.h"
#include "platform/ProgramStart.h"
#include "platform/Sandbox.h"
#include "tests/platform/PeerProcess.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"

namespace vd::platform {
namespace {

using WaitResult = NamedMutex::WaitResult;

// Holds the mutex named by the argument (open, and owned when it ends in "+owned") until told to quit or
// ended.
const test::PeerRole holdMutex("holdMutex", [](const std::string& argument) {
  // The comparison with 6 keeps a bare "+owned" as a plain name. "shared+owned" has 12 characters,
  // so the last 6 are cut off and the mutex is named "shared", owned.
  const bool owned = argument.size() > 6 && argument.compare(argument.size() - 6, 6, "+owned") == 0;
  const std::string name = owned ? argument.substr(0, argument.size() - 6) : argument;
  auto mutex = NamedMutex::create(name);
  ASSERT_TRUE(mutex.isOpen());
  if (owned) {
    ASSERT_EQ(mutex.wait(0), WaitResult::acquired);
  }
  // Raised only after the mutex is open, and owned if asked, so a test that sees the signal can
  // rely on that state.
  test::raiseSignal("holding");
  // The limit of 10 seconds lets the peer end by itself when the test stops early and never raises
  // "quit".
  test::waitForSignal("quit", 10000);
});

TEST(NamedMutex, CreateTellsWhetherTheMutexAlreadyExisted) {
  auto first = NamedMutex::create("VendaloreInstall.exe");
  ASSERT_TRUE(first.isOpen());
  EXPECT_FALSE(first.alreadyExisted());
  EXPECT_EQ(first.lastError(), ERROR_SUCCESS);

  auto second = NamedMutex::create("VendaloreInstall.exe");
  ASSERT_TRUE(second.isOpen()) << "an existing mutex is opened, not refused";
  EXPECT_TRUE(second.alreadyExisted());
  EXPECT_EQ(second.lastError(), ERROR_ALREADY_EXISTS);

  // These temporaries close at the end of their statements, so they do not count among the handles
  // closed below.
  EXPECT_FALSE(NamedMutex::create("vendaloreinstall.exe").alreadyExisted()) << "names are case-sensitive";
  EXPECT_TRUE(NamedMutex::create(u"VendaloreInstall.exe").alreadyExisted()) << "8-bit and UTF-16 names meet";

  // Both handles have to close: one left open would keep the name alive and make the next create
  // report an existing mutex.
  first.close();
  second.close();
  EXPECT_FALSE(NamedMutex::create("VendaloreInstall.exe").alreadyExisted())
      << "a mutex nobody holds open any more is gone";
}

TEST(NamedMutex, OpenFindsOnlyMutexesSomebodyHoldsOpen) {
  auto missing = NamedMutex::open("aB3dE5fG");
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(missing.lastError(), ERROR_FILE_NOT_FOUND);
  // Asks again because a first open that left something behind would make this second one succeed.
  EXPECT_FALSE(NamedMutex::open("aB3dE5fG").isOpen()) << "a failed open must not create the mutex";

  auto created = NamedMutex::create("aB3dE5fG");
  auto opened = NamedMutex::open("aB3dE5fG");
  EXPECT_TRUE(opened.isOpen());
  EXPECT_EQ(opened.lastError(), ERROR_SUCCESS);
}

TEST(NamedMutex, RefusesNamesWithoutAFile) {
  // 260 characters is the longest accepted name, as the last check shows; 261 is one too many.
  // Using a refused mutex has to fail cleanly rather than wait or crash.
  const std::string tooLong(261, 'x');
  for (const std::string& name : {std::string(), tooLong}) {
    auto mutex = NamedMutex::create(name);
    EXPECT_FALSE(mutex.isOpen());
    EXPECT_EQ(mutex.lastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(mutex.wait(0), WaitResult::failed);
    EXPECT_FALSE(mutex.release());
  }
  EXPECT_TRUE(NamedMutex::create(std::string(260, 'x')).isOpen());
}

TEST(NamedMutex, NamesStayInsideTheMutexFolder) {
  test::TestSandbox sandbox;
  const char* names[] = {"../../escape", "/etc/passwd", "..", ".", "Global\\VendaloreInstall.exe", "a/b"};
  for (const char* name : names) {
    auto mutex = NamedMutex::create(name);
    EXPECT_TRUE(mutex.isOpen()) << name;
    EXPECT_FALSE(mutex.alreadyExisted()) << name << " must not meet another name's files";
  }
  const auto folder = sandboxRoot() / "runtime" / "mutexes";
  // Walks the whole sandbox, not just the mutex folder: taken literally, "../../escape" would
  // climb from runtime/mutexes to the sandbox root and leave its file there.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sandboxRoot())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(entry.path().parent_path(), folder) << entry.path();
    }
  }
}

TEST(NamedMutex, OwnershipIsPerThreadAndCounted) {
  // Creating with ownership counts as the first acquisition and the wait below as the second, so
  // two releases are needed before the other handle gets the mutex, and a third release fails with
  // ERROR_NOT_OWNER.
  auto mutex = NamedMutex::create("counted", true);
  ASSERT_TRUE(mutex.isOpen());
  EXPECT_EQ(mutex.wait(0), WaitResult::acquired) << "the owner may take it again";

  auto other = NamedMutex::open("counted");
  EXPECT_EQ(other.wait(0), WaitResult::timeout) << "a second handle in the same process must wait";

  std::atomic<bool> releasedByOtherThread{true};
  std::atomic<int> otherThreadWait{-1};
  // Joined at once, so the main thread still owns the mutex throughout and both results are ready
  // when they are checked.
  std::thread([&] {
    releasedByOtherThread = mutex.release();
    otherThreadWait = static_cast<int>(mutex.wait(20));
  }).join();
  EXPECT_FALSE(releasedByOtherThread) << "only the owning thread may release";
  EXPECT_EQ(otherThreadWait, static_cast<int>(WaitResult::timeout))
      << "another thread of the same handle waits too";

  EXPECT_TRUE(mutex.release());
  EXPECT_EQ(other.wait(0), WaitResult::timeout) << "taken twice, released once: still owned";
  EXPECT_TRUE(mutex.release());
  EXPECT_FALSE(mutex.release());
  EXPECT_EQ(mutex.lastError(), ERROR_NOT_OWNER);
  EXPECT_EQ(other.wait(0), WaitResult::acquired);
}

TEST(NamedMutex, InitialOwnershipOnlyForTheCreator) {
  auto first = NamedMutex::create("initial");
  auto second = NamedMutex::create("initial", true);
  EXPECT_TRUE(second.alreadyExisted());
  EXPECT_FALSE(second.release()) << "an existing mutex is not owned by asking at creation";
  // Succeeds only if the second handle really owns nothing, which confirms the failed release from
  // the other side.
  EXPECT_EQ(first.wait(0), WaitResult::acquired);
}

TEST(NamedMutex, WaitEndsWhenTheOwnerReleasesOrTheTimeIsUp) {
  // Created before the thread starts, since the owner only opens the name and would find nothing
  // otherwise.
  auto waiter = NamedMutex::create("handover");
  std::atomic<bool> owned{false};
  std::thread owner([&] {
    auto mutex = NamedMutex::open("handover");
    ASSERT_EQ(mutex.wait(0), WaitResult::acquired);
    owned = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    mutex.release();
  });
  while (!owned) std::this_thread::yield();

  // Both waits are measured from here. The owner keeps the mutex for 150 ms, so the 40 ms wait
  // runs out while it is held, and the second wait gets it after roughly another 110 ms, far below
  // its limit of 3000 ms.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waiter.wait(40), WaitResult::timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  EXPECT_EQ(waiter.wait(3000), WaitResult::acquired) << "the release hands it over before the time is up";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
  owner.join();
}

TEST(NamedMutex, ScopedLockReleasesAtTheEndOfTheScope) {
  auto mutex = NamedMutex::create("scoped");
  auto other = NamedMutex::open("scoped");
  {
    // The inner block ends both locks before the last check. The blocked one acquired nothing; it
    // is the end of the first that frees the mutex.
    NamedMutexLock lock(mutex, 0);
    EXPECT_TRUE(lock.ownsLock());
    NamedMutexLock blocked(other, 0);
    EXPECT_FALSE(blocked.ownsLock());
  }
  EXPECT_EQ(other.wait(0), WaitResult::acquired);
}

TEST(NamedMutex, AnOwnerThatDiesGivesTheMutexUp) {
  // Comes before the peer is started, because the peer is handed the sandbox root of that moment
  // and both sides must find the same mutex files.
  test::TestSandbox sandbox;
  const int peer = test::startPeer("holdMutex", "shared+owned");
  ASSERT_GT(peer, 0);
  ASSERT_TRUE(test::waitForSignal("holding", 4000));

  auto mine = NamedMutex::create("shared");
  EXPECT_TRUE(mine.alreadyExisted()) << "the other process holds it open";
  EXPECT_TRUE(NamedMutex::open("shared").isOpen());
  EXPECT_EQ(mine.wait(0), WaitResult::timeout);
  EXPECT_EQ(mine.wait(30), WaitResult::timeout);

  // Ended without a release, as a crash would end it.
  ASSERT_EQ(terminateProcess(peer, executablePath()), TerminateResult::terminated);
  EXPECT_EQ(mine.wait(3000), WaitResult::acquired);
  // Our own handle would keep the name in existence, so it closes before the check that nothing of
  // the dead process remains.
  mine.close();
  EXPECT_FALSE(NamedMutex::create("shared").alreadyExisted()) << "the dead process's handle is gone too";
}

TEST(NamedMutex, AProcessThatEndsNormallyClosesItsHandles) {
  test::TestSandbox sandbox;
  const int peer = test::startPeer("holdMutex", "single");
  ASSERT_GT(peer, 0);
  ASSERT_TRUE(test::waitForSignal("holding", 4000));
  EXPECT_TRUE(NamedMutex::create("single").alreadyExisted());
  EXPECT_EQ(NamedMutex::open("single").wait(0), WaitResult::acquired) << "open, but not owned";

  test::raiseSignal("quit");
  ASSERT_TRUE(waitForProcessEnd(peer, 4000));
  // The peer has ended by now and the temporaries above closed at once, so no handle on the name
  // is left.
  EXPECT_FALSE(NamedMutex::open("single").isOpen());
}

TEST(NamedMutex, StartedProgramsDoNotInheritHandles) {
  auto mutex = NamedMutex::create("inherited", true);
  ASSERT_TRUE(mutex.isOpen());
  const auto sleeper = startProgram("/bin/sleep", {"5"});
  ASSERT_TRUE(sleeper.started());
  mutex.close();
  // The program shares our descriptors for a moment, until its exec has closed them; an inherited handle
  // would keep the mutex for the program's 5 seconds.
  test::waitUntil([] { return !NamedMutex::open("inherited").isOpen(); }, 1000);
  auto again = NamedMutex::create("inherited");
  EXPECT_FALSE(again.alreadyExisted()) << "the started program must not keep the mutex alive";
  EXPECT_EQ(again.wait(1000), WaitResult::acquired);
  EXPECT_EQ(terminateProcess(sleeper.pid, "/bin/sleep"), TerminateResult::terminated);
}

}  // namespace
}  // namespace vd::platform
