// Ending running programs before their files are replaced: the client (by its executable's path) and the
// Office applications (by their executable's file name). Only this user's processes are looked at or ended (and,
// run as root through pkexec, those of the person who asked: platform::isOwnUser),
// and each is ended only while it still runs the file it was found with. TProcessKiller ends the client on a
// thread of its own within a time budget and reports to the user-interface thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Processes.h"

namespace vd {

class IvdDispatcher;

// This user's processes that run the executable (paths compared after resolving links).
std::vector<platform::ProcessInfo> userProcessesOf(const std::filesystem::path& executable);
// This user's processes whose executable's file name is the name (ignoring case).
std::vector<platform::ProcessInfo> userProcessesNamed(std::string_view fileName);

// Ends every process of this user that runs the executable (exit as by TerminateProcess); the number told
// to end.
int KillProcessByName(const std::filesystem::path& executable);
// Ends every process of this user whose executable's file name is the name (ignoring case); the number told
// to end.
int endProcessesNamed(std::string_view fileName);
// Ends the listed processes, each only while it still runs the file it was listed with, and waits a moment
// for each to end; the number told to end.
int endProcesses(const std::vector<platform::ProcessInfo>& processes);

// Ending the session or the computer, by the flags' request. A restart (EWX_REBOOT, forced or not) goes to the
// computer's login manager (platform/Restart.h), which ends every program and restarts the machine; logging off
// and shutting down are not done here. True when the request was taken; otherwise `reason` says why.
inline constexpr unsigned EWX_LOGOFF = 0x0;
inline constexpr unsigned EWX_SHUTDOWN = 0x1;
inline constexpr unsigned EWX_REBOOT = 0x2;
inline constexpr unsigned EWX_FORCE = 0x4;
inline constexpr unsigned EWX_POWEROFF = 0x8;
bool WindowsExit(unsigned flags, std::u16string* reason = nullptr);

// The process killer's reports.
enum : int {
  pkProcessGone = 0,    // no process runs the client any more
  pkStillRunning = 1,   // a round ended and the client still runs (progress)
  pkBudgetUsedUp = 2,   // the time budget ran out (or the killer was told to stop)
};

struct TProcessKillerSettings {
  int budgetMs = 60000;   // the whole time the client gets
  int intervalMs = 5000;  // the pause between two rounds
  // One round: ends the executable's processes and answers whether one still runs. Empty: KillProcessByName,
  // then a look at the process list.
  std::function<bool(const std::filesystem::path& executable)> endRound;
};

// Ends the client's processes in rounds until none is left or the budget is used up: each round ends every
// process of the executable; then report 0 when none remains, else report 1 and wait a pause. After the
// last round report 2. Reports are posted to the user-interface thread through the dispatcher; once the
// killer is destroyed, reports not yet run are dropped.
class TProcessKiller {
 public:
  using TReport = std::function<void(int code)>;

  // Starts at once. Without a dispatcher the process-wide one (vdDispatcher()) carries the reports.
  TProcessKiller(std::filesystem::path executable, TReport report, TProcessKillerSettings settings = {},
                 IvdDispatcher* dispatcher = nullptr);
  // Tells the thread to stop and waits for it (a moment: it never waits for the user-interface thread).
  ~TProcessKiller();
  TProcessKiller(const TProcessKiller&) = delete;
  TProcessKiller& operator=(const TProcessKiller&) = delete;

  // Tells the thread to stop after its current round.
  void stop();
  // The last code reported by the thread (posted or not yet run); -1 before the first.
  int lastReport() const { return state_->lastReport; }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable wake;
    bool stopRequested = false;
    std::atomic<bool> alive{true};  // cleared by the destructor, read by the posted reports
    std::atomic<int> lastReport{-1};
    TReport report;
  };
  static void run(std::shared_ptr<State> state, std::filesystem::path executable, TProcessKillerSettings settings,
                  IvdDispatcher* dispatcher);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace vd
