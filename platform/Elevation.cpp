#include "platform/Elevation.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/CodePage.h"
#include "platform/NotDoneRequests.h"
#include "platform/SystemRequests.h"

namespace vd::platform {
namespace {

constexpr char kPkexec[] = "pkexec";
// pkexec runs a program given by its full path; env hands the display on and sets the working folder.
constexpr char kEnv[] = "/usr/bin/env";

// How pkexec begins a line that says why it did not run the program.
constexpr char kPkexecError[] = "Error executing command as another user";

bool isRunnable(const std::filesystem::path& program) {
  std::error_code ec;
  return std::filesystem::is_regular_file(program, ec) && ::access(program.c_str(), X_OK) == 0;
}

std::string lastLine(const std::string& text) {
  std::string trimmed = text.substr(0, text.find_last_not_of("\r\n") + 1);
  const size_t start = trimmed.find_last_of('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

const char* variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The variables the elevated program needs to show its windows where this program shows its own.
std::vector<std::string> displayVariables() {
  std::vector<std::string> assignments;
  if (const char* display = variable("DISPLAY")) {
    assignments.push_back(std::string("DISPLAY=") + display);
    // Root's home has no cookie for this user's X server: the user's own is named.
    if (const char* authority = variable("XAUTHORITY")) {
      assignments.push_back(std::string("XAUTHORITY=") + authority);
    } else if (const char* home = variable("HOME")) {
      const std::filesystem::path cookie = std::filesystem::path(home) / ".Xauthority";
      std::error_code ec;
      if (std::filesystem::is_regular_file(cookie, ec)) assignments.push_back("XAUTHORITY=" + cookie.string());
    }
  }
  if (const char* platform = variable("QT_QPA_PLATFORM"))
    assignments.push_back(std::string("QT_QPA_PLATFORM=") + platform);
  return assignments;
}

void recordNotDone(const std::filesystem::path& program, const std::vector<std::u16string>& arguments,
                   const std::filesystem::path& workingFolder, const std::u16string& reason) {
  NotDoneDetails details{{u"Program", program.u16string()}, {u"Folder", workingFolder.u16string()}};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string name = "Argument" + std::to_string(i + 1);
    details.emplace_back(std::u16string(name.begin(), name.end()), arguments[i]);
  }
  details.emplace_back(u"Reason", reason);
  recordNotDoneRequest(u"Elevation", u"runas", details);
}

}  // namespace

ElevationSupport elevationSupport() {
  ElevationSupport support;
  if (!systemProgramInstalled(kPkexec)) {
    support.reason =
        u"Running a program as Administrator needs polkit's pkexec, and it is not installed on this "
        u"computer (Debian's package pkexec).";
    return support;
  }
  if (variable("DISPLAY") == nullptr && variable("QT_QPA_PLATFORM") == nullptr) {
    support.reason =
        u"A program run as Administrator shows its windows on an X display, and this program has "
        u"none (DISPLAY) to hand on.";
    return support;
  }
  support.available = true;
  return support;
}

ElevatedRun runElevated(const std::filesystem::path& program, const std::vector<std::u16string>& arguments,
                        const std::filesystem::path& workingFolder) {
  ElevatedRun run;
  const ElevationSupport support = elevationSupport();
  if (!support.available) {
    run.reason = support.reason;
    recordNotDone(program, arguments, workingFolder, run.reason);
    return run;
  }
  // env takes every word with a "=" before the program for a variable of the program's environment.
  if (!program.is_absolute() || program.string().find('=') != std::string::npos) {
    run.reason = u"The program's path must be absolute and hold no \"=\": " + program.u16string();
    return run;
  }
  if (!isRunnable(program)) {
    run.reason = u"The program to run as Administrator is missing or cannot be run: " + program.u16string();
    return run;
  }
  SystemRequest request;
  request.program = kPkexec;
  request.arguments = {kEnv};
  if (!workingFolder.empty()) request.arguments.push_back("--chdir=" + workingFolder.string());
  for (std::string& assignment : displayVariables()) request.arguments.push_back(std::move(assignment));
  request.arguments.push_back(program.string());
  for (const std::u16string& argument : arguments) request.arguments.push_back(fromWide(argument, CP_UTF8));

  // pkexec's own words say why it did not run the program; its exit codes 126 and 127 alone do not (env and
  // the program end with them too). What was said still reaches standard error.
  request.captureOutput = true;
  const SystemRequestResult result = runSystemRequest(request);
  if (!result.output.empty()) std::fwrite(result.output.data(), 1, result.output.size(), stderr);
  if (!result.started) {
    run.reason = u"pkexec could not be started.";
    return run;
  }
  const bool pkexecSaid = result.output.find(kPkexecError) != std::string::npos;
  if (pkexecSaid && result.output.find("Request dismissed") != std::string::npos) {
    run.outcome = ElevationOutcome::refused;
    run.reason = u"The authentication as Administrator was cancelled.";
  } else if (pkexecSaid && result.output.find("No authentication agent found") != std::string::npos) {
    run.reason =
        u"No authentication agent is running in this session, so nobody could be asked for the administrator's "
        u"password (a desktop session starts one; without one, run the installer as Administrator yourself).";
  } else if (pkexecSaid && result.output.find("Not authorized") != std::string::npos) {
    run.reason =
        u"The administrator's authentication failed, or this user may not run programs as "
        u"Administrator.";
  } else if (pkexecSaid || ((result.exitCode == kPkexecDismissed || result.exitCode == kPkexecNotAuthorized) &&
                            !isRunnable(program))) {
    run.reason = u"The program could not be run as Administrator: " + toWide(lastLine(result.output), CP_UTF8);
  } else {
    run.outcome = ElevationOutcome::ran;
    run.exitCode = result.exitCode;
  }
  return run;
}

}  // namespace vd::platform
