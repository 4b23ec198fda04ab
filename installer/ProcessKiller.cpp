/*
 * Finds the current user's processes by executable path or file name, ends them, and passes on
 * requests to restart the computer. The killer repeats this on a thread of its own: each round
 * ends what it finds and looks again, until nothing is left, the budget is spent or a stop is
 * requested. Worker, owner and posted reports share one state object, and reports reach the
 * callback through the dispatcher, not on the worker thread.
 */
#include "installer/ProcessKiller.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include "lib/common/vdDispatcher.h"
#include "platform/Restart.h"
#include "qern/src/QERNInit.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

// How long ending one process may take before the next round looks again.
constexpr int kEndWaitMs = 1000;

// Both sides of a path comparison go through here, so a link and its target compare equal; a path
// that cannot be resolved is compared as written.
fs::path canonicalOrSame(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

template <class Match>
std::vector<platform::ProcessInfo> userProcesses(const Match& match) {
  std::vector<platform::ProcessInfo> result;
  for (platform::ProcessInfo& process : platform::listProcesses()) {
    // The caller's own process is left out, so an installer looking for its own name does not end
    // itself. The empty check comes before the match, which therefore always gets a path.
    if (platform::isOwnUser(process.uid) && process.pid != ::getpid() && !process.executable.empty() && match(process)) {
      result.push_back(std::move(process));
    }
  }
  return result;
}

}  // namespace

std::vector<platform::ProcessInfo> userProcessesOf(const fs::path& executable) {
  if (executable.empty()) return {};
  const fs::path wanted = canonicalOrSame(fs::absolute(executable));
  return userProcesses(
      [&](const platform::ProcessInfo& process) { return canonicalOrSame(process.executable) == wanted; });
}

std::vector<platform::ProcessInfo> userProcessesNamed(std::string_view fileName) {
  if (fileName.empty()) return {};
  return userProcesses([&](const platform::ProcessInfo& process) {
    return isSameName(process.executable.filename().string(), fileName);
  });
}

int endProcesses(const std::vector<platform::ProcessInfo>& processes) {
  int count = 0;
  for (const platform::ProcessInfo& process : processes) {
    if (platform::terminateProcess(process.pid, process.executable) == platform::TerminateResult::terminated) {
      ++count;
      // The wait is per process, so five slow ones can hold the caller about five seconds. One
      // that outlasts it is still counted.
      platform::waitForProcessEnd(process.pid, kEndWaitMs);
    }
  }
  return count;
}

int KillProcessByName(const fs::path& executable) { return endProcesses(userProcessesOf(executable)); }

int endProcessesNamed(std::string_view fileName) { return endProcesses(userProcessesNamed(fileName)); }

bool WindowsExit(unsigned flags, std::u16string* reason) {
  // The mask drops other flags: a restart combined with shutdown or power-off is refused, while
  // one with any further flag passes.
  if ((flags & (EWX_REBOOT | EWX_SHUTDOWN | EWX_POWEROFF)) != EWX_REBOOT) {
    if (reason != nullptr) *reason = u"Only a restart of the computer is done here.";
    return false;
  }
  const platform::RestartRequest restart = platform::restartComputer();
  if (reason != nullptr) *reason = restart.reason;
  return restart.accepted;
}

// ---- TProcessKiller -------------------------------------------------------------------------------------

TProcessKiller::TProcessKiller(fs::path executable, TReport report, TProcessKillerSettings settings,
                               IvdDispatcher* dispatcher)
    : state_(std::make_shared<State>()) {
  state_->report = std::move(report);
  thread_ = std::thread(&TProcessKiller::run, state_, std::move(executable), std::move(settings), dispatcher);
}

TProcessKiller::~TProcessKiller() {
  // Cleared before the join, so reports still queued in the dispatcher do nothing when their turn
  // comes.
  state_->alive = false;
  stop();
  if (thread_.joinable()) thread_.join();
}

void TProcessKiller::stop() {
  {
    std::lock_guard guard(state_->lock);
    // Set under the lock so that the worker cannot miss the wake-up between testing the flag and
    // going to sleep.
    state_->stopRequested = true;
  }
  state_->wake.notify_all();
}

// The posted reports keep the state, not the killer: the killer may be destroyed by one of its own reports.
void TProcessKiller::run(std::shared_ptr<State> state, fs::path executable, TProcessKillerSettings settings,
                         IvdDispatcher* dispatcher) {
  IvdDispatcher& target = dispatcher != nullptr ? *dispatcher : vdDispatcher();
  auto report = [&](int code) {
    state->lastReport = code;
    target.post([state, code] {
      if (state->alive && state->report) state->report(code);
    });
  };

  auto endRound = [&] {
    if (settings.endRound) return settings.endRound(executable);
    KillProcessByName(executable);
    return !userProcessesOf(executable).empty();
  };
  int budget = settings.budgetMs;
  bool stopped = false;
  for (;;) {
    if (!endRound()) {
      report(pkProcessGone);
      return;
    }
    report(pkStillRunning);
    {
      std::unique_lock lock(state->lock);
      stopped = state->wake.wait_for(lock, std::chrono::milliseconds(settings.intervalMs),
                                     [&] { return state->stopRequested; });
    }
    // Only the intervals are charged, not the time a round takes: a budget of 3000 with an
    // interval of 1000 gives three rounds. A stop ends with the same final report as a spent
    // budget.
    budget -= settings.intervalMs;
    if (budget <= 0 || stopped) break;
  }
  report(pkBudgetUsedUp);
}

}  // namespace vd
