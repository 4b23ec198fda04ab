/*
 * Checks listing, identifying, ending and waiting for processes, using real sleep programs as
 * targets. The main rule under test is that a process is ended only when its executable and its
 * user both match and it is not this process itself. Copies of sleep under other names stand for
 * the client program, so that ending every process of one executable does not touch an unrelated
 * sleep. Two tests depend on the user: one takes another path as root, the other is skipped
 * without root.
 */
#include "platform/Processes.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "platform/Identity.h"
#include "platform/ProgramStart.h"
#include "platform/Sandbox.h"
#include "tests/support/TestHelpers.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;

// The sleeper ends by itself after 10 seconds if a test stops early. EXPECT is used because
// gtest's ASSERT macros cannot return from a function that has a result.
int startSleeper(const fs::path& program = "/bin/sleep") {
  const auto result = startProgram(program, {"10"});
  EXPECT_TRUE(result.started()) << program << ": " << result.error;
  return result.pid;
}

// The result points into the list, so the list has to outlive it; nullptr means the process is not
// there.
const ProcessInfo* findPid(const std::vector<ProcessInfo>& list, int pid) {
  auto it = std::find_if(list.begin(), list.end(), [pid](const ProcessInfo& p) { return p.pid == pid; });
  return it == list.end() ? nullptr : &*it;
}

TEST(Processes, ListsProcessesWithTheirExecutables) {
  const int sleeper = startSleeper();
  const auto list = listProcesses();
  const ProcessInfo* self = findPid(list, ::getpid());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->executable, executablePath());
  EXPECT_EQ(self->uid, ::getuid());
  const ProcessInfo* child = findPid(list, sleeper);
  ASSERT_NE(child, nullptr);
  // Both sides are resolved because /bin/sleep may be reached through a link, while the list may
  // name the real file.
  EXPECT_EQ(fs::canonical(child->executable), fs::canonical("/bin/sleep"));
  EXPECT_EQ(child->name, "sleep");
  terminateProcess(sleeper, "/bin/sleep");
}

TEST(Processes, TerminatesOnlyTheNamedExecutable) {
  const int sleeper = startSleeper();
  struct Refusal {
    int pid;
    fs::path executable;
    TerminateResult result;
    const char* why;
  } refusals[] = {
      {sleeper, executablePath(), TerminateResult::otherExecutable, "another program's process"},
      {sleeper, "", TerminateResult::otherExecutable, "no executable named"},
      {sleeper, "/bin/sleep-not", TerminateResult::otherExecutable, "a similar name is not the file"},
      {::getpid(), executablePath(), TerminateResult::selfRefused, "never this process"},
      {0, "/bin/sleep", TerminateResult::notFound, "no process 0"},
      {-1, "/bin/sleep", TerminateResult::notFound,
       "no negative process ids (kill(-1) would hit everything)"},
  };
  for (const auto& r : refusals) EXPECT_EQ(terminateProcess(r.pid, r.executable), r.result) << r.why;
  // A timeout of 0 only asks for the present state, without waiting.
  EXPECT_FALSE(waitForProcessEnd(sleeper, 0)) << "still running after every refusal";

  // /bin/sleep is a link to /usr/bin/sleep on merged-/usr systems: paths compare after resolving links.
  EXPECT_EQ(terminateProcess(sleeper, "/usr/bin/../bin/sleep"), TerminateResult::terminated);
  EXPECT_TRUE(waitForProcessEnd(sleeper, 3000));
}

TEST(Processes, RefusesProcessesOfAnotherUser) {
  int pid = 1;  // as a normal user, init belongs to somebody else
  if (::getuid() == 0) {
    // As root, make a process of another user.
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The group changes first: once the user is no longer root, setgid would be refused. The
      // child leaves by _exit, so it does not run the exit handlers and buffered output it copied
      // from the test program.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
      ::execl("/bin/sleep", "sleep", "10", nullptr);
      ::_exit(1);
    }
    // Wait until the child has become the other user and runs sleep.
    test::waitUntil([pid] { return processExecutable(pid).filename() == "sleep"; }, 2000);
  }
  const auto executable = processExecutable(pid);
  // A normal user may not be able to read init's executable; the fallback path keeps the call from
  // naming an empty file. The expected answer is about the user, not the executable.
  EXPECT_EQ(terminateProcess(pid, executable.empty() ? fs::path("/sbin/init") : executable),
            TerminateResult::otherUser);
  // Only the forked child is ours to kill and reap; init is left alone.
  if (pid != 1) {
    EXPECT_FALSE(waitForProcessEnd(pid, 0));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

// The installer run as root through pkexec must close the client that the person who asked runs: that person's
// processes (PKEXEC_UID) count as its own, nobody else's.
TEST(Processes, RunAsRootThroughPkexecTheAskingPersonsProcessesCount) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  // The person's client: a copy of sleep in a folder every user may read, run as user 65534.
  const fs::path folder = fs::temp_directory_path() / ("vd-pkexec-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Other users get only the right to pass through the folder, which is enough to run the client
  // by its full path.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path client = folder / "Vendalore.exe";
  fs::copy_file("/bin/sleep", client);
  fs::permissions(client, fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    ::execl(client.c_str(), "Vendalore.exe", "30", nullptr);
    ::_exit(1);
  }
  // Until exec has replaced it, the child still shows the test program as its executable, and the
  // checks below would look at the wrong file.
  test::waitUntil([&] { return processExecutable(pid) == client; }, 2000);
  struct Case {
    const char* asking;  // PKEXEC_UID; nil: not run through pkexec
    bool own;
    const char* why;
  } cases[] = {
      {nullptr, false, "run by root itself: another user's client is not this program's"},
      {"1000", false, "pkexec names someone else"},
      {"65534x", false, "a PKEXEC_UID that is no number"},
      {"65534", true, "the person who asked runs it"},
  };
  // The order matters: the three refusals leave the client running, and the last row leaves
  // PKEXEC_UID at 65534, which the ending of the client after the loop relies on.
  for (const Case& c : cases) {
    if (c.asking != nullptr) {
      ::setenv("PKEXEC_UID", c.asking, 1);
    } else {
      ::unsetenv("PKEXEC_UID");
    }
    EXPECT_EQ(isOwnUser(65534), c.own) << c.why;
    if (!c.own) {
      EXPECT_EQ(terminateProcess(pid, client), TerminateResult::otherUser) << c.why;
    }
  }
  EXPECT_TRUE(isOwnUser(0)) << "root's own processes still count";
  EXPECT_EQ(terminateProcessesOf(client), 1) << "the person's client is ended";
  ::unsetenv("PKEXEC_UID");
  // The client is our direct child, so waitpid both reaps it and tells how it ended: by SIGKILL,
  // not by finishing its 30 seconds.
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  fs::remove_all(folder);
}

TEST(Processes, EndsAProgramWhoseFileWasReplacedMeanwhile) {
  // An update replaces the client's file while the old client still runs; it must still be found.
  const auto client = sandboxRoot() / "client";
  fs::copy_file("/bin/sleep", client);
  const int old = startSleeper(client);
  // Removing the name leaves the running program on its old file, and the copy then makes a new
  // one at the same path. Linux marks the executable link of such a process with " (deleted)", yet
  // the plain path is expected back.
  fs::remove(client);
  fs::copy_file("/bin/sleep", client);
  EXPECT_EQ(processExecutable(old), client);
  EXPECT_EQ(terminateProcess(old, client), TerminateResult::terminated);
  EXPECT_TRUE(waitForProcessEnd(old, 3000));
}

TEST(Processes, TerminatesEveryProcessOfAnExecutable) {
  const auto client = sandboxRoot() / "many";
  fs::copy_file("/bin/sleep", client);
  const int a = startSleeper(client);
  const int b = startSleeper(client);
  // Runs /bin/sleep itself, not the copy: the same contents under another path must not count, so
  // 2 are ended and this one goes on.
  const int other = startSleeper();
  EXPECT_EQ(terminateProcessesOf(client), 2);
  EXPECT_TRUE(waitForProcessEnd(a, 3000));
  EXPECT_TRUE(waitForProcessEnd(b, 3000));
  EXPECT_FALSE(waitForProcessEnd(other, 0));
  // The two ended processes must no longer be counted, even just after their end.
  EXPECT_EQ(terminateProcessesOf(client), 0);
  terminateProcess(other, "/bin/sleep");
}

TEST(Processes, WaitingForAnEndTimesOut) {
  const int sleeper = startSleeper();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(waitForProcessEnd(sleeper, 50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  terminateProcess(sleeper, "/bin/sleep");
  // Waiting without a limit returns here because the sleeper was ended just before.
  EXPECT_TRUE(waitForProcessEnd(sleeper, INFINITE));
  EXPECT_TRUE(waitForProcessEnd(999999999, 0)) << "a process that does not exist has ended";
}

}  // namespace
}  // namespace vd::platform
