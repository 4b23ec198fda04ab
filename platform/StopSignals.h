// Lets a program end in order when it is told to stop (SIGINT from the terminal, SIGTERM from a script or a
// session manager): the signal only writes its number into a pipe that the program's event loop watches, so the
// program's own clean-ups (a demonstration's temporary folder, say) run on the main thread as at a normal end.
// Make one at start and watch `descriptor()` for reading; the previous handlers come back when it goes.
#pragma once

#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace vd::platform {

class TStopSignals {
 public:
  TStopSignals();
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // Readable once a stop signal arrived. -1 when the pipe could not be made (then the signals keep their
  // previous handling).
  int descriptor() const { return pipe_[0]; }
  // The signal that arrived (SIGINT or SIGTERM), read out of the pipe; 0 when none is waiting.
  int takeSignal();

 private:
  int pipe_[2] = {-1, -1};
  struct sigaction previousInterrupt_ {};
  struct sigaction previousTerminate_ {};
};

// For a program whose work does not run in an event loop that watches the pipe (a demonstration that drives its
// scenario step by step, or one whose loop may not be running when the signal comes): on SIGINT or SIGTERM the
// clean-ups registered here run on a thread of their own, newest first, and the process then ends at once with
// 128 + the signal's number, as a shell tells a program that a signal ended. A clean-up does only what is safe
// while the rest of the program goes on: end a process the program started, remove the program's own folder.
// Make one at start, before the things it is to clean up.
class TStopCleanups {
 public:
  // Keeps a clean-up registered until it goes.
  class TRegistration {
   public:
    TRegistration() = default;
    TRegistration(TRegistration&& other) noexcept;
    TRegistration& operator=(TRegistration&& other) noexcept;
    ~TRegistration();

   private:
    friend class TStopCleanups;
    TRegistration(TStopCleanups* owner, int id) : owner_(owner), id_(id) {}
    TStopCleanups* owner_ = nullptr;
    int id_ = 0;
  };

  TStopCleanups();
  ~TStopCleanups();
  TStopCleanups(const TStopCleanups&) = delete;
  TStopCleanups& operator=(const TStopCleanups&) = delete;

  [[nodiscard]] TRegistration add(std::function<void()> cleanup);

 private:
  void forget(int id);
  void watch();

  TStopSignals signals_;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::map<int, std::function<void()>> cleanups_;
  int nextId_ = 1;
  std::thread watcher_;
};

// For a program whose work runs on several threads and starts other programs (a demonstration with its
// servers, downloads and stand-in clients), where a clean-up beside the running work could race it: the work
// runs in a child process, and this process only guards it. On SIGINT or SIGTERM the child gets the signal
// too (and SIGKILL when it has not ended 10 seconds later); once the child has ended, however it ended (a stop,
// a crash, its own end), every process it started and left behind is ended (they come to this process, which
// takes the child's orphans), and only then does this function return, so that the caller's clean-ups (removing
// the program's folder) run when nothing of the work goes on. The child ends when this process goes. Returns the
// work's exit code, or 128 + the number of the signal that ended it (that stopped this process), as a shell
// tells a program that a signal ended. Call it before any thread is started; the child leaves with std::exit.
int runGuarded(const std::function<int()>& work);

}  // namespace vd::platform
