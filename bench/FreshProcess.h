// Measuring in a fresh process: a benchmark runs its own program again with one variable set in the
// environment, and the program, seeing the variable before its main, measures what the variable asks for,
// prints the figures and ends. So each side of a comparison starts from an empty heap and its own resident
// high-water mark.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/ProcessFigures.h"

extern char** environ;

namespace vd::bench {

// Runs this program again with `variable`=`value` added to its environment and answers what it wrote to its
// standard output; false when it could not be started or did not end with exit code 0.
inline bool runFreshProcess(const std::string& variable, const std::string& value, std::string& answer) {
  const std::string setting = variable + "=" + value;
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(setting.c_str()));
  env.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char program[] = "/proc/self/exe";
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  answer.clear();
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Made before the benchmark's main: in a process started to measure (its `variable` set), runs `measure` with
// the variable's value, which measures, answers and ends the process.
struct TFreshProcessEntry {
  TFreshProcessEntry(const char* variable, void (*measure)(const char* request)) {
    if (const char* request = std::getenv(variable); request != nullptr) measure(request);
  }
};

// ---- One load measured in a fresh process ----------------------------------------------------------------

// What the process measured: the process seconds of the load (and its layout), the heap the loaded document
// holds, and the rise of the resident high-water mark from before the load to its end.
struct TFreshLoad {
  double seconds = 0, heap = 0, peak = 0;
};

// In the measuring process, before the load: gives the heap back, starts the resident high-water mark again
// from the resident size, and answers that size (for answerLoad).
inline long startPeakFromHere() {
  malloc_trim(0);
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  return statusKiB("VmRSS:");
}

// In the measuring process, after the load: tells the benchmark's process the figures and ends.
[[noreturn]] inline void answerLoad(double seconds, size_t heap, long residentBefore) {
  const long peak = statusKiB("VmHWM:") - residentBefore;
  std::printf("%.6f %zu %ld\n", seconds, heap, peak * 1024);
  std::fflush(stdout);
  std::_Exit(0);
}

// Runs one load in a fresh process (`variable`=`request`); false when it could not be run or failed.
inline bool loadInFreshProcess(const std::string& variable, const std::string& request, TFreshLoad& load) {
  std::string answer;
  if (!runFreshProcess(variable, request, answer)) return false;
  size_t heap = 0;
  long peak = 0;
  if (std::sscanf(answer.c_str(), "%lf %zu %ld", &load.seconds, &heap, &peak) != 3) return false;
  load.heap = static_cast<double>(heap);
  load.peak = static_cast<double>(peak);
  return true;
}

// `turns` pairs of loads, ours and Qt's, each in a fresh process (`load(qt, figures)`), which goes first
// alternating. False when one failed; the benchmark then says so.
inline bool freshTurns(benchmark::State& state, int turns, const std::function<bool(bool qt, TFreshLoad&)>& load,
                       std::vector<TFreshLoad>& ours, std::vector<TFreshLoad>& qt) {
  for (auto _ : state) {
    for (int turn = 0; turn < turns; ++turn) {
      TFreshLoad o, q;
      const bool qtFirst = turn % 2 == 1;
      if ((qtFirst && !load(true, q)) || !load(false, o) || (!qtFirst && !load(true, q))) {
        state.SkipWithError("the measuring process failed");
        return false;
      }
      ours.push_back(o);
      qt.push_back(q);
    }
  }
  return !ours.empty();
}

// One figure of every load.
inline std::vector<double> figures(const std::vector<TFreshLoad>& loads, double TFreshLoad::*figure) {
  std::vector<double> values;
  for (const TFreshLoad& load : loads) values.push_back(load.*figure);
  return values;
}

}  // namespace vd::bench
