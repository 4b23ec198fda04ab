// The end of the registration wizard: the optional restart of Windows, the start of the client with a
// one-time login mutex ("/loginmutex=" and eight random letters and digits), and the wait until the client
// has created that mutex (at most about 60 seconds), after which the wizard closes. Call finishRegistration
// behind Continue on the triggers page, after the activation check.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vd {

class TInstalationLink;

inline constexpr std::u16string_view kLoginMutexParameter = u"/loginmutex=";
inline constexpr const char* kRestartQuestion = "registration.restartComputer";

// Eight characters, each first a kind (lower-case letter, upper-case letter, digit) with equal chance and
// then a character of that kind.
std::u16string makeLoginMutexName();

// Polls for the mutex on a thread of its own until some process holds it open, the polls are used up or the
// object goes; then hands the end to the user-interface thread (through the dispatcher), where onEnd learns
// whether the mutex exists now. Destroying the object stops the wait; an end not yet handed over is dropped.
class TWaitingThread {
 public:
  static constexpr int kPolls = 1500;
  static constexpr std::chrono::milliseconds kInterval{40};

  TWaitingThread(std::u16string mutexName, std::function<void(bool clientStarted)> onEnd, int polls = kPolls,
                 std::chrono::milliseconds interval = kInterval);
  ~TWaitingThread();
  TWaitingThread(const TWaitingThread&) = delete;
  TWaitingThread& operator=(const TWaitingThread&) = delete;

  const std::u16string& mutexName() const { return mutexName_; }

 private:
  struct State;
  void run(int polls, std::chrono::milliseconds interval);

  std::u16string mutexName_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

enum class TRestartAnswer { startNow, restart, cancelled };
// "Restart Computer?": start the client now (mrNo), restart the computer (mrRetry); any other answer counts as
// a cancelled dialog. The restart is offered only where the computer's login manager lets this user restart it
// (platform/Restart.h); otherwise the question says why, and only starting the client is offered.
TRestartAnswer askRestart();

// With "/forcereboot" asks first (a restart asks the link for a forced restart and goes on; a cancelled
// dialog stops here and answers null). Then starts the wait for a fresh login mutex and asks the link to
// start the client with "/loginmutex=<name>". The caller keeps the returned wait while it runs.
std::unique_ptr<TWaitingThread> finishRegistration(TInstalationLink& link, bool forceReboot,
                                                   std::function<void(bool clientStarted)> onEnd);

}  // namespace vd
