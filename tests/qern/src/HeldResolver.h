// A name service that does not answer, for the framework's host-name lookups (setHostResolver): every
// lookup of a name is held until the test lets the resolver answer, and every name asked for is counted. The
// answer, once released, is the loopback address (or "no such name"). Installed for its lifetime; at its end
// it answers what it still holds and waits for the lookup threads to end, so that nothing of a test
// outlives it.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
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
      return loopback(service, family);
    });
  }
  ~THeldResolver() {
    release();
    setHostResolver({});
    waitForNoLookup();
  }
  THeldResolver(const THeldResolver&) = delete;
  THeldResolver& operator=(const THeldResolver&) = delete;

  // The answer of a name service for the loopback address: 127.0.0.1 and the service's port (none for an
  // IPv6-only question).
  static THostAnswer loopback(const std::string& service, int family) {
    if (family != AF_UNSPEC && family != AF_INET) return THostAnswer{EAI_ADDRFAMILY, {}};
    sockaddr_in place{};
    place.sin_family = AF_INET;
    place.sin_port = htons(static_cast<std::uint16_t>(service.empty() ? 0 : std::stoi(service)));
    place.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    THostAddress address;
    address.family = AF_INET;
    address.socketType = SOCK_STREAM;
    address.protocol = IPPROTO_TCP;
    std::memcpy(&address.address, &place, sizeof place);
    address.length = sizeof place;
    return THostAnswer{0, {address}};
  }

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
