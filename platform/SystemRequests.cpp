/*
 * Sends each request through the installed runner, or through the default code here where the
 * runner's member is empty. The two members are chosen independently, so a runner may replace only
 * the check or only the run. The default looks the name up in fixed folders, starts the file found
 * and waits for its end.
 */
#include "platform/SystemRequests.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/ProgramStart.h"

namespace vd::platform {
namespace {

// The system's own folders: pkexec and dbus-send are taken from there only, never from a folder of the user's
// PATH (".", a folder the user may write), where anything may stand in for them.
constexpr std::array<const char*, 4> kSystemFolders = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};

// Takes a bare name only: a slash, as in "../tmp/pkexec", could lead out of the fixed folders. The
// first folder holding an executable regular file of that name wins.
std::filesystem::path findSystemProgram(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  for (const char* folder : kSystemFolders) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool installedInSystem(std::string_view program) { return !findSystemProgram(program).empty(); }

SystemRequestResult runFromSystem(const SystemRequest& request) {
  SystemRequestResult result;
  const std::filesystem::path program = findSystemProgram(request.program);
  // The untouched result already says not started, with exit code -1.
  if (program.empty()) return result;
  StartOptions options;
  options.wait = true;
  options.captureOutput = request.captureOutput;
  options.outputLimit = kSystemRequestOutputLimit;
  StartResult started = startProgram(program, request.arguments, options);
  result.started = started.started();
  result.exitCode = started.exitCode;
  result.output = std::move(started.output);
  return result;
}

std::mutex g_lock;
SystemRequestRunner g_runner;

// Hands out a copy, so the lock is not held while a runner works: a request may take long, and a
// runner may itself call setSystemRequestRunner without a deadlock.
SystemRequestRunner current() {
  std::lock_guard lock(g_lock);
  return g_runner;
}

}  // namespace

SystemRequestRunner setSystemRequestRunner(SystemRequestRunner runner) {
  std::lock_guard lock(g_lock);
  return std::exchange(g_runner, std::move(runner));
}

bool systemProgramInstalled(std::string_view program) {
  const SystemRequestRunner runner = current();
  return runner.installed ? runner.installed(program) : installedInSystem(program);
}

SystemRequestResult runSystemRequest(const SystemRequest& request) {
  const SystemRequestRunner runner = current();
  return runner.run ? runner.run(request) : runFromSystem(request);
}

}  // namespace vd::platform
