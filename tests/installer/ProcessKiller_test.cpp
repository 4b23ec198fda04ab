/*
 * Checks how running programs are ended and how a restart is requested, using stub processes and a
 * recorder in place of the login manager. A TProcessKiller does its rounds off the test's thread
 * and posts its result codes to the dispatcher, so the callback that fills reports_ runs only
 * while a test pumps that queue. Tests either pump until a final code arrives or poll
 * lastReport(), which moves on even while the queue is left alone. Where a fixed outcome is
 * needed, endRound stands in for a round: true means still running, false means gone.
 */
#include "installer/ProcessKiller.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <vector>

#include "lib/common/vdDispatcher.h"
#include "tests/installer/support/InstallerDoubles.h"
#include "tests/support/SystemRequestRecorder.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProcessKiller : public ::testing::Test {
 protected:
  // Runs the reports that reached the queue until the killer's last one (0 or 2) arrived.
  void runReportsUntilDone() {
    // The deadline keeps a killer that never finishes from hanging the run; the loop then just
    // returns, and the caller's comparison of reports_ fails.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline &&
           (reports_.empty() || reports_.back() == pkStillRunning)) {
      dispatcher_.processPending(10ms);
    }
  }

  test::TestSandbox sandbox_;
  // Killers are locals of the test bodies, so they are destroyed before this dispatcher and the
  // vector their callbacks write to.
  TvdQueueDispatcher dispatcher_;
  std::vector<int> reports_;
};

TEST_F(ProcessKiller, EndsOnlyThisProgramsProcesses) {
  // A name of this test's own: tests running beside it have stand-ins of their own.
  const std::string name = "Client" + std::to_string(::getpid()) + ".exe";
  // Two processes share a file name but not a folder: a lookup by path must find one of them, a
  // lookup by name both.
  test::TStubProcess client(sandbox_.root() / "program" / name);
  test::TStubProcess namesake(sandbox_.root() / "elsewhere" / name);

  EXPECT_EQ(userProcessesOf(client.executable()).size(), 1u);
  std::string upper = name;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(userProcessesNamed(upper).size(), 2u);
  EXPECT_EQ(KillProcessByName(client.executable()), 1);
  EXPECT_TRUE(client.waitForEnd());
  EXPECT_TRUE(userProcessesOf(client.executable()).empty());
  EXPECT_TRUE(namesake.running());
  // The result counts the processes ended, so a second call for the same path finds none and
  // returns 0.
  EXPECT_EQ(KillProcessByName(client.executable()), 0);

  // By file name every program of that name goes (Office applications are found that way).
  EXPECT_EQ(endProcessesNamed(name), 1);
  EXPECT_TRUE(namesake.waitForEnd());
}

TEST_F(ProcessKiller, EndsTheClientAndReportsThatItIsGone) {
  test::TStubProcess client(sandbox_.root() / "program" / "Vendalore.exe");
  TProcessKiller killer(client.executable(), [&](int code) { reports_.push_back(code); }, {}, &dispatcher_);
  runReportsUntilDone();
  EXPECT_TRUE(client.waitForEnd());
  EXPECT_EQ(reports_, std::vector<int>{pkProcessGone});
}

TEST_F(ProcessKiller, AClientThatStaysUsesUpTheBudget) {
  // Atomic because the rounds are counted on the killer's thread and read on the test's.
  std::atomic<int> rounds{0};
  TProcessKillerSettings settings;
  // A budget of 30 ms at 10 ms intervals gives three rounds, each reporting pkStillRunning; the
  // used-up budget is then reported without a fourth round.
  settings.budgetMs = 30;
  settings.intervalMs = 10;
  settings.endRound = [&](const fs::path&) {
    ++rounds;
    return true;  // it still runs
  };
  TProcessKiller killer("/nowhere/Vendalore.exe", [&](int code) { reports_.push_back(code); }, settings,
                        &dispatcher_);
  runReportsUntilDone();
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(reports_, (std::vector<int>{pkStillRunning, pkStillRunning, pkStillRunning, pkBudgetUsedUp}));
}

TEST_F(ProcessKiller, StoppingEndsTheWaitAndReportsTheBudgetUsedUp) {
  TProcessKillerSettings settings;
  // With a minute between rounds, finishing within 5 s is possible only if stop() interrupts the
  // wait. Polling lastReport() first makes sure one round has passed, hence exactly one
  // pkStillRunning before the final code.
  settings.intervalMs = 60000;
  settings.endRound = [](const fs::path&) { return true; };
  TProcessKiller killer("/nowhere/Vendalore.exe", [&](int code) { reports_.push_back(code); }, settings,
                        &dispatcher_);
  while (killer.lastReport() != pkStillRunning) std::this_thread::sleep_for(1ms);
  const auto started = std::chrono::steady_clock::now();
  killer.stop();
  runReportsUntilDone();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(reports_, (std::vector<int>{pkStillRunning, pkBudgetUsedUp}));
}

TEST_F(ProcessKiller, ReportsNotYetRunAreDroppedWithTheKiller) {
  {
    TProcessKillerSettings settings;
    // The first round already reports the process gone, and nothing pumps the queue inside this
    // block, so that report is still pending when the killer is destroyed.
    settings.endRound = [](const fs::path&) { return false; };
    TProcessKiller killer("/nowhere/Vendalore.exe", [&](int code) { reports_.push_back(code); }, settings,
                          &dispatcher_);
    while (killer.lastReport() < 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(dispatcher_.processPending(), 1);  // the posted report ran, and did nothing
  EXPECT_TRUE(reports_.empty());
}

TEST_F(ProcessKiller, AReportMayDestroyItsKiller) {
  std::unique_ptr<TProcessKiller> killer;
  TProcessKillerSettings settings;
  settings.endRound = [](const fs::path&) { return false; };
  killer = std::make_unique<TProcessKiller>(
      "/nowhere/Vendalore.exe",
      [&](int code) {
        // The code is stored before the reset, because destroying the killer may take the running
        // callback's captures with it.
        reports_.push_back(code);
        killer.reset();  // what the main form does when it forgets the killer
      },
      settings, &dispatcher_);
  runReportsUntilDone();
  EXPECT_EQ(killer, nullptr);
  EXPECT_EQ(reports_, std::vector<int>{pkProcessGone});
}

// A restart goes to the login manager, which may refuse it; logging off and shutting down are never done here.
TEST(WindowsExit, ARestartIsAskedOfTheLoginManagerAndNothingElseIsDone) {
  // The manager field is the answer the recorder gives, done the expected return value, and
  // requests the number of commands that may be issued: a refused restart still counts one, an
  // unsupported flag none.
  struct Case {
    unsigned flags;
    platform::SystemRequestResult manager;
    bool done;
    size_t requests;
    const char* why;
  } cases[] = {
      {EWX_REBOOT | EWX_FORCE, {true, 0, {}}, true, 1, "the forced restart of the registration wizard"},
      {EWX_REBOOT, {true, 0, {}}, true, 1, "a restart"},
      {EWX_REBOOT | EWX_FORCE,
       test::TSystemRequestRecorder::loginManagerError("org.freedesktop.DBus.Error.AccessDenied: no"), false, 1,
       "the login manager refused"},
      {EWX_LOGOFF, {true, 0, {}}, false, 0, "logging off is not done"},
      {EWX_SHUTDOWN | EWX_FORCE, {true, 0, {}}, false, 0, "shutting down is not done"},
      {EWX_REBOOT | EWX_POWEROFF, {true, 0, {}}, false, 0, "a restart that also asks to power off is not done"},
  };
  for (const Case& c : cases) {
    test::TSystemRequestRecorder system({"dbus-send"});
    system.answer([&](const platform::SystemRequest&) { return c.manager; });
    std::u16string reason;
    EXPECT_EQ(WindowsExit(c.flags, &reason), c.done) << c.why;
    // A reason is given exactly when the call fails, whether the manager refused or the flags were
    // turned down beforehand.
    EXPECT_EQ(reason.empty(), c.done) << c.why;
    const std::vector<std::string> asked = system.commandLines();
    // This must stop the test on a mismatch, since asked[0] is read next.
    ASSERT_EQ(asked.size(), c.requests) << c.why;
    if (c.requests == 1)
      EXPECT_NE(asked[0].find("org.freedesktop.login1.Manager.Reboot boolean:true"), std::string::npos);
  }
}

}  // namespace
}  // namespace vd
