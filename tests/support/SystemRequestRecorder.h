// Stands in for the system's own programs (platform/SystemRequests.h: pkexec, dbus-send) while it lives: records
// every request the code under test makes, says which programs are installed, and answers as the test tells it.
// Nothing is run. The runner it replaced (the test main's, which refuses every request) comes back afterwards.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/SystemRequests.h"

namespace vd::test {

class TSystemRequestRecorder {
 public:
  using Answer = std::function<platform::SystemRequestResult(const platform::SystemRequest&)>;

  explicit TSystemRequestRecorder(std::set<std::string> installed = {}) : installed_(std::move(installed)) {
    previous_ = platform::setSystemRequestRunner({[this](std::string_view program) {
                                                    std::lock_guard lock(lock_);
                                                    return installed_.count(std::string(program)) > 0;
                                                  },
                                                  [this](const platform::SystemRequest& request) {
                                                    Answer answer;
                                                    {
                                                      std::lock_guard lock(lock_);
                                                      requests_.push_back(request);
                                                      answer = answer_;
                                                    }
                                                    if (answer) return answer(request);
                                                    return platform::SystemRequestResult{true, 0, {}};
                                                  }});
  }
  ~TSystemRequestRecorder() { platform::setSystemRequestRunner(std::move(previous_)); }
  TSystemRequestRecorder(const TSystemRequestRecorder&) = delete;
  TSystemRequestRecorder& operator=(const TSystemRequestRecorder&) = delete;

  // How every request is answered from now on; by default each one is started and ends with 0, saying nothing.
  void answer(Answer answer) {
    std::lock_guard lock(lock_);
    answer_ = std::move(answer);
  }
  void install(const std::string& program) {
    std::lock_guard lock(lock_);
    installed_.insert(program);
  }
  std::vector<platform::SystemRequest> requests() const {
    std::lock_guard lock(lock_);
    return requests_;
  }
  // Each request as one line: the program and its arguments, separated by blanks.
  std::vector<std::string> commandLines() const {
    std::vector<std::string> lines;
    for (const platform::SystemRequest& request : requests()) {
      std::string line = request.program;
      for (const std::string& argument : request.arguments) line += " " + argument;
      lines.push_back(line);
    }
    return lines;
  }

  // What pkexec ends with when it did not run the program, with its words: 126 when the person dismissed the
  // authentication, 127 when the person may not. Any other code: the program ran and ended with it.
  static platform::SystemRequestResult pkexecEnds(int exitCode) {
    const std::string error = "Error executing command as another user: ";
    if (exitCode == 126) return {true, exitCode, error + "Request dismissed\n"};
    if (exitCode == 127) return {true, exitCode, error + "Not authorized\n\nThis incident has been reported.\n"};
    return {true, exitCode, {}};
  }

  // An answer of the login manager as dbus-send prints it: a reply holding one string, or an error.
  static platform::SystemRequestResult loginManagerReply(const std::string& text) {
    return {
        true, 0,
        "method return time=1 sender=:1.2 -> destination=:1.9 serial=7 reply_serial=2\n   string \"" + text + "\"\n"};
  }
  static platform::SystemRequestResult loginManagerError(const std::string& error) {
    return {true, 1, "Error " + error + "\n"};
  }

 private:
  mutable std::mutex lock_;
  std::set<std::string> installed_;
  Answer answer_;
  std::vector<platform::SystemRequest> requests_;
  platform::SystemRequestRunner previous_;
};

}  // namespace vd::test
