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

int startSleeper(const fs::path& program = "/bin/sleep") {
  const auto result = startProgram(program, {"10"});
  EXPECT_TRUE(result.started()) << program << ": " << result.error;
  return result.pid;
}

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
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
      ::execl("/bin/sleep", "sleep", "10", nullptr);
      ::_exit(1);
    }
    // Wait until the child has become the other user and runs sleep.
    test::waitUntil([pid] { return processExecutable(pid).filename() == "sleep"; }, 2000);
  }
  const auto executable = processExecutable(pid);
  EXPECT_EQ(terminateProcess(pid, executable.empty() ? fs::path("/sbin/init") : executable),
            TerminateResult::otherUser);
  if (pid != 1) {
    EXPECT_FALSE(waitForProcessEnd(pid, 0));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

TEST(Processes, EndsAProgramWhoseFileWasReplacedMeanwhile) {
  // An update replaces the client's file while the old client still runs; it must still be found.
  const auto client = sandboxRoot() / "client";
  fs::copy_file("/bin/sleep", client);
  const int old = startSleeper(client);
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
  const int other = startSleeper();
  EXPECT_EQ(terminateProcessesOf(client), 2);
  EXPECT_TRUE(waitForProcessEnd(a, 3000));
  EXPECT_TRUE(waitForProcessEnd(b, 3000));
  EXPECT_FALSE(waitForProcessEnd(other, 0));
  EXPECT_EQ(terminateProcessesOf(client), 0);
  terminateProcess(other, "/bin/sleep");
}

TEST(Processes, WaitingForAnEndTimesOut) {
  const int sleeper = startSleeper();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(waitForProcessEnd(sleeper, 50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  terminateProcess(sleeper, "/bin/sleep");
  EXPECT_TRUE(waitForProcessEnd(sleeper, INFINITE));
  EXPECT_TRUE(waitForProcessEnd(999999999, 0)) << "a process that does not exist has ended";
}

}  // namespace
}  // namespace vd::platform
