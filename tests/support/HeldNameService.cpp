#include "tests/support/HeldNameService.h"

#include <dlfcn.h>
#include <netdb.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace vd::test {
namespace {

constexpr std::string_view kHeldEnding = ".held.invalid";

struct TNameServiceState {
  std::mutex lock;
  std::condition_variable changed;
  bool holding = false;
  std::size_t waiting = 0;
  std::size_t asked = 0;
};

TNameServiceState& nameServiceState() {
  static auto* shared = new TNameServiceState;  // kept: a resolver thread may ask after the program's end began
  return *shared;
}

bool isHeldName(std::string_view name) {
  return name.size() > kHeldEnding.size() && name.substr(name.size() - kHeldEnding.size()) == kHeldEnding;
}

// Holds the lookup while the service exists; true when it was held (the answer is then "no such name").
bool holdHeldLookup(const char* node) {
  if (node == nullptr || !isHeldName(node)) return false;
  TNameServiceState& s = nameServiceState();
  std::unique_lock guard(s.lock);
  if (!s.holding) return false;
  ++s.asked;
  ++s.waiting;
  s.changed.notify_all();
  s.changed.wait(guard, [&] { return !s.holding; });
  --s.waiting;
  s.changed.notify_all();
  return true;
}

}  // namespace

std::string heldHostName(const std::string& label) { return label + std::string(kHeldEnding); }

THeldNameService::THeldNameService() {
  TNameServiceState& s = nameServiceState();
  std::lock_guard guard(s.lock);
  if (s.holding) throw std::logic_error("one held name service at a time");
  s.holding = true;
  s.asked = 0;
}

THeldNameService::~THeldNameService() {
  TNameServiceState& s = nameServiceState();
  std::unique_lock guard(s.lock);
  s.holding = false;
  s.changed.notify_all();
  s.changed.wait(guard, [&] { return s.waiting == 0; });
}

std::size_t THeldNameService::waiting() const {
  std::lock_guard guard(nameServiceState().lock);
  return nameServiceState().waiting;
}

std::size_t THeldNameService::asked() const {
  std::lock_guard guard(nameServiceState().lock);
  return nameServiceState().asked;
}

}  // namespace vd::test

// The program's getaddrinfo: a held name waits, every other goes to the C library's.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  using TSystemLookup = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const auto system = reinterpret_cast<TSystemLookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  if (vd::test::holdHeldLookup(node)) return EAI_NONAME;
  return system(node, service, hints, result);
}
