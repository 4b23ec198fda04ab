#include "platform/SystemRequests.h"

#include <mutex>
#include <utility>

#include "platform/ProgramStart.h"

namespace vd::platform {
namespace {

bool installedInPath(std::string_view program) { return !findProgramInPath(program).empty(); }

SystemRequestResult runFromPath(const SystemRequest& request) {
  SystemRequestResult result;
  const std::filesystem::path program = findProgramInPath(request.program);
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
  return runner.installed ? runner.installed(program) : installedInPath(program);
}

SystemRequestResult runSystemRequest(const SystemRequest& request) {
  const SystemRequestRunner runner = current();
  return runner.run ? runner.run(request) : runFromPath(request);
}

}  // namespace vd::platform
