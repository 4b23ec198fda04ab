// A name service that does not answer, for the framework's host-name lookups (setHostResolver): every
// lookup of a name is held until the test lets the resolver answer, and every name asked for is counted. The
// answer, once released, is the loopback address (or "no such name"). Installed for its lifetime; at its end
// it answers what it still holds and waits for the lookup threads to end, so that nothing of a test
// outlives it.
#pragma once

#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qern/src/vdHostLookup.h"

namespace vd::test {

class THeldResolver {
 public:
  enum class TAnswer { loopback, noSuchName };

  explicit THeldResolver(TAnswer answer = TAnswer::loopback) : state_(std::make_shared<TState>()) {
    state_->answer = answer;
    setHostResolver([state = state_](const std::string& host, const std::string& service, int family) {
      std::unique_lock guard(state->lock);
      state->names.push_back(host);
      state->changed.notify_all();
      state->changed.wait(guard, [&] { return state->released; });
      if (state->answer == TAnswer::noSuchName) return THostAnswer{EAI_NONAME, {}};
      guard.unlock();
      return systemHostResolver("127.0.0.1", service, family);
    });
  }
  ~THeldResolver() {
    release();
    setHostResolver({});
    waitForNoLookup();
  }
  THeldResolver(const THeldResolver&) = delete;
  THeldResolver& operator=(const THeldResolver&) = delete;

  // Answers every lookup held, and those to come at once.
  void release() {
    std::lock_guard guard(state_->lock);
    state_->released = true;
    state_->changed.notify_all();
  }
  // The names asked for, in order.
  std::vector<std::string> names() const {
    std::lock_guard guard(state_->lock);
    return state_->names;
  }
  int calls() const { return static_cast<int>(names().size()); }
  // Whether the resolver was asked `count` times within ten seconds.
  bool waitForCalls(int count) const {
    std::unique_lock guard(state_->lock);
    return state_->changed.wait_for(guard, std::chrono::seconds(10),
                                    [&] { return static_cast<int>(state_->names.size()) >= count; });
  }
  // Whether every lookup thread, those left behind included, has ended within ten seconds.
  static bool waitForNoLookup() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (hostLookupsUnderWay() > 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  struct TState {
    mutable std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    TAnswer answer = TAnswer::loopback;
    std::vector<std::string> names;
  };
  std::shared_ptr<TState> state_;
};

}  // namespace vd::test
