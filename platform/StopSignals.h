// Lets a program end in order when it is told to stop (SIGINT from the terminal, SIGTERM from a script or a
// session manager): the signal only writes its number into a pipe that the program's event loop watches, so the
// program's own clean-ups (a demonstration's temporary folder, say) run on the main thread as at a normal end.
// Make one at start and watch `descriptor()` for reading; the previous handlers come back when it goes.
#pragma once

#include <csignal>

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

}  // namespace vd::platform
