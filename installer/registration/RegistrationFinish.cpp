/*
 * Ends the registration by starting the client and watching for the mutex whose name the client is
 * given. finishRegistration settles the restart question first, then creates the wait and passes
 * its mutex name on through the link. The wait polls on its own thread and posts the end to the
 * dispatcher. Both sides share a State object, so a posted end can still run, and find itself
 * stopped, after the wait is gone.
 */
#include "installer/registration/RegistrationFinish.h"

#include <random>

#include "installer/InstalationLink.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdQuestionHandler.h"
#include "platform/NamedMutex.h"
#include "platform/Restart.h"

namespace vd {

struct TWaitingThread::State {
  std::function<void(bool)> onEnd;
  std::mutex lock;
  std::condition_variable wake;
  bool stopped = false;  // the owner went: stop polling and drop the end
};

std::u16string makeLoginMutexName() {
  static constexpr std::u16string_view kinds[] = {u"abcdefghijklmnopqrstuvwxyz", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                                  u"0123456789"};
  std::random_device seed;
  std::mt19937 random(seed());
  std::u16string name;
  for (int i = 0; i < 8; ++i) {
    // Drawing the kind first makes a given digit likelier (1 in 30) than a given letter (1 in 78).
    // Both bounds of the distribution are inclusive, hence the size less one.
    const std::u16string_view kind = kinds[std::uniform_int_distribution<int>(0, 2)(random)];
    name += kind[std::uniform_int_distribution<size_t>(0, kind.size() - 1)(random)];
  }
  return name;
}

TWaitingThread::TWaitingThread(std::u16string mutexName, std::function<void(bool)> onEnd, int polls,
                               std::chrono::milliseconds interval)
    : mutexName_(std::move(mutexName)), state_(std::make_shared<State>()) {
  state_->onEnd = std::move(onEnd);
  thread_ = std::thread([this, polls, interval] { run(polls, interval); });
}

TWaitingThread::~TWaitingThread() {
  {
    // Setting the flag under the lock keeps the wake-up from falling between the poller's test of
    // it and its sleep.
    std::lock_guard guard(state_->lock);
    state_->stopped = true;
  }
  state_->wake.notify_all();
  // The thread uses members of this object, so it must have ended before they are destroyed.
  if (thread_.joinable()) thread_.join();
}

void TWaitingThread::run(int polls, std::chrono::milliseconds interval) {
  for (int remaining = polls; remaining >= 1; --remaining) {
    if (platform::NamedMutex::open(mutexName_).isOpen()) break;
    std::unique_lock guard(state_->lock);
    if (state_->wake.wait_for(guard, interval, [this] { return state_->stopped; })) return;
  }
  // The task captures the shared state and a copy of the name, not `this`, because it may run
  // after the object is destroyed.
  std::shared_ptr<State> state = state_;
  vdDispatcher().post([state, name = mutexName_] {
    if (state->stopped || !state->onEnd) return;
    // The mutex is opened afresh here, so the answer holds for this moment, even if the polls ran
    // out or the mutex has since gone.
    state->onEnd(platform::NamedMutex::open(name).isOpen());
  });
}

TRestartAnswer askRestart() {
  const platform::RestartSupport restart = platform::restartSupport();
  TQuestion question;
  question.id = kRestartQuestion;
  question.kind = TQuestionKind::question;
  question.caption = u"Restart Computer?";
  question.text = u"To finish installation of all Vendalore components, it is needed to restart your Windows system. "
                  u"Do you want to do it now?";
  question.buttons = {{u"No, I will do it later. Start Vendalore now.", mrNo}};
  if (restart.available) {
    question.buttons.push_back({u"Yes, close all running applications and restart system.", mrRetry});
  } else {
    // A button that could only do nothing is not offered; the question says why.
    question.detail = u"This computer cannot be restarted from here: " + restart.reason +
                      u" Please restart it yourself once Vendalore has started.";
  }
  question.defaultResult = mrNo;
  question.cancelResult = mrNone;  // no close box: only the two buttons answer
  const int answer = askQuestion(question);
  if (answer == mrRetry) return TRestartAnswer::restart;
  if (answer == mrNo) return TRestartAnswer::startNow;
  return TRestartAnswer::cancelled;
}

std::unique_ptr<TWaitingThread> finishRegistration(TInstalationLink& link, bool forceReboot,
                                                   std::function<void(bool)> onEnd) {
  if (forceReboot) {
    const TRestartAnswer answer = askRestart();
    if (answer == TRestartAnswer::cancelled) return nullptr;
    // There is no return here: after asking for a restart the client is started and waited for as
    // well.
    if (answer == TRestartAnswer::restart) link.restartWindows();
  }
  auto wait = std::make_unique<TWaitingThread>(makeLoginMutexName(), std::move(onEnd));
  link.startClient(std::u16string(kLoginMutexParameter) + wait->mutexName());
  return wait;
}

}  // namespace vd
