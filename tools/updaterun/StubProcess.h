// A running program at a chosen path for the installer's tests and the update demo: a copy of "sleep" that
// stands for the client or an Office application until the installer ends it, or until the object goes.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "installer/ProcessKiller.h"
#include "platform/ProgramStart.h"

namespace vd::test {

class TStubProcess {
 public:
  // Starts the copy (it waits ten minutes); raises std::runtime_error when it cannot be started.
  explicit TStubProcess(std::filesystem::path executable) : executable_(std::move(executable)) {
    std::filesystem::create_directories(executable_.parent_path());
    std::filesystem::copy_file(platform::findProgramInPath("sleep"), executable_,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(executable_.c_str(), 0755);
    const platform::StartResult started = platform::startProgram(executable_, {"600"});
    if (!started.started()) throw std::runtime_error("cannot start " + executable_.string());
    pid_ = started.pid;
    // The process list shows the new program once it has replaced the starting one.
    for (int i = 0; i < 500 && !listed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~TStubProcess() {
    if (running()) platform::terminateProcess(pid_, executable_);
    platform::waitForProcessEnd(pid_, 5000);
  }
  TStubProcess(const TStubProcess&) = delete;
  TStubProcess& operator=(const TStubProcess&) = delete;

  int pid() const { return pid_; }
  const std::filesystem::path& executable() const { return executable_; }
  bool running() const { return !platform::waitForProcessEnd(pid_, 0); }
  // What ends the copy when the program that started it is stopped before the end (platform::TStopCleanups).
  std::function<void()> ending() const {
    return [pid = pid_, executable = executable_] { platform::terminateProcess(pid, executable); };
  }
  // Waits for the end (the process is gone or a zombie); true when it ended in time.
  bool waitForEnd(int milliseconds = 5000) const { return platform::waitForProcessEnd(pid_, milliseconds); }

 private:
  bool listed() const {
    for (const platform::ProcessInfo& process : userProcessesOf(executable_)) {
      if (process.pid == pid_) return true;
    }
    return false;
  }

  std::filesystem::path executable_;
  int pid_ = 0;
};

}  // namespace vd::test
