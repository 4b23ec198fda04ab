/*
 * Turns a host name and service into socket addresses without tying the caller to a blocking
 * resolver. lookUpHost first tries to read the host as a numeric address; otherwise it joins the
 * pending entry for the same host, service and family, or starts a detached thread that fills a
 * new one. Caller and thread share that entry under its own mutex, while the registry mutex guards
 * the map, the resolver and the thread count. The thread publishes its answer, wakes the waiters,
 * and only then removes the entry and gives its slot back.
 */
#include "qern/src/vdHostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

namespace vd {

namespace {

// One lookup's answer, shared by the thread that asks the resolver and every caller that waits for it; the
// last of them frees it, so a caller that leaves early leaves nothing the thread could touch after it.
struct TPendingLookup {
  std::mutex lock;
  // The _any variant is needed because only it has waits that take a stop token, so a requested
  // stop wakes the waiter without polling.
  std::condition_variable_any answered;
  bool done = false;
  THostAnswer answer;
};

using TLookupKey = std::tuple<std::string, std::string, int>;

struct TLookups {
  std::mutex lock;
  THostResolver resolver;  // empty: the system's
  std::map<TLookupKey, std::shared_ptr<TPendingLookup>> pending;
  std::size_t threads = 0;
};

// Never freed: a thread left behind may end while the process exits.
TLookups& lookups() {
  static auto* const state = new TLookups;
  return *state;
}

// An address written as one, read without asking anybody; nothing when the text is a name (or an address
// of a form only the resolver reads, such as one with a scope).
std::optional<THostAnswer> addressInPlace(const std::string& host, const std::string& service, int family) {
  int port = 0;
  if (!service.empty()) {
    const auto [end, error] = std::from_chars(service.data(), service.data() + service.size(), port);
    // A service that is not wholly a port from 0 to 65535, such as "http" or "80x", leaves the
    // whole question to the resolver.
    if (error != std::errc() || end != service.data() + service.size() || port < 0 || port > 65535) {
      return std::nullopt;
    }
  }
  THostAddress address;
  address.socketType = SOCK_STREAM;
  address.protocol = IPPROTO_TCP;
  in_addr v4{};
  in6_addr v6{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    if (family != AF_UNSPEC && family != AF_INET) return THostAnswer{EAI_ADDRFAMILY, {}};
    sockaddr_in place{};
    place.sin_family = AF_INET;
    place.sin_port = htons(static_cast<std::uint16_t>(port));
    place.sin_addr = v4;
    std::memcpy(&address.address, &place, sizeof place);
    address.family = AF_INET;
    address.length = sizeof place;
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (family != AF_UNSPEC && family != AF_INET6) return THostAnswer{EAI_ADDRFAMILY, {}};
    sockaddr_in6 place{};
    place.sin6_family = AF_INET6;
    place.sin6_port = htons(static_cast<std::uint16_t>(port));
    place.sin6_addr = v6;
    std::memcpy(&address.address, &place, sizeof place);
    address.family = AF_INET6;
    address.length = sizeof place;
  } else {
    return std::nullopt;
  }
  return THostAnswer{0, {address}};
}

// The resolver's answer, whatever it does: an exception is a failed lookup.
THostAnswer askResolver(const THostResolver& resolver, const TLookupKey& key) {
  // An exception leaving the thread's function would end the process.
  try {
    return resolver ? resolver(std::get<0>(key), std::get<1>(key), std::get<2>(key))
                    : systemHostResolver(std::get<0>(key), std::get<1>(key), std::get<2>(key));
  } catch (...) {
    return THostAnswer{EAI_FAIL, {}};
  }
}

}  // namespace

THostAnswer systemHostResolver(const std::string& host, const std::string& service, int family) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  THostAnswer answer;
  answer.error = ::getaddrinfo(host.c_str(), service.empty() ? nullptr : service.c_str(), &hints, &found);
  if (answer.error != 0) return answer;
  for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
    // Skips entries that have no address or would overrun the fixed storage in the copy below.
    if (each->ai_addr == nullptr || each->ai_addrlen > sizeof(sockaddr_storage)) continue;
    THostAddress address;
    address.family = each->ai_family;
    address.socketType = each->ai_socktype;
    address.protocol = each->ai_protocol;
    std::memcpy(&address.address, each->ai_addr, each->ai_addrlen);
    address.length = each->ai_addrlen;
    answer.addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  return answer;
}

void setHostResolver(THostResolver resolver) {
  std::lock_guard guard(lookups().lock);
  lookups().resolver = std::move(resolver);
}

// May still count a lookup whose caller already has its answer, because the thread wakes the
// waiters before it lowers the count.
std::size_t hostLookupsUnderWay() {
  std::lock_guard guard(lookups().lock);
  return lookups().threads;
}

std::string THostLookup::reason() const {
  switch (end) {
    case THostLookupEnd::answered:
      if (answer.error != 0) return ::gai_strerror(answer.error);
      return answer.addresses.empty() ? "no address" : "";
    case THostLookupEnd::stopped:
      return "the lookup was stopped";
    case THostLookupEnd::timedOut:
      return "the name service did not answer in time";
    case THostLookupEnd::refused:
      return std::to_string(kMostHostLookups) + " lookups of other names are still unanswered";
  }
  return {};
}

THostLookup lookUpHost(const std::string& host, const std::string& service, int family,
                       const THostLookupBound& bound) {
  if (std::optional<THostAnswer> address = addressInPlace(host, service, family)) {
    return {THostLookupEnd::answered, std::move(*address)};
  }
  const std::stop_token& stop = bound.stop;
  // Comes after the literal check, so a numeric address is answered even to a stopped caller.
  if (stop.stop_requested()) return {THostLookupEnd::stopped, {}};
  TLookupKey key{host, service, family};
  std::shared_ptr<TPendingLookup> pending;
  {
    TLookups& all = lookups();
    std::lock_guard guard(all.lock);
    // Joining costs no thread, so neither the deadline nor the limit is checked here.
    if (const auto running = all.pending.find(key); running != all.pending.end()) {
      pending = running->second;
    } else {
      // A step whose time is over asks nobody: a thread of a name service that does not answer would only
      // pile up behind it.
      if (std::chrono::steady_clock::now() >= bound.deadline) return {THostLookupEnd::timedOut, {}};
      if (all.threads >= kMostHostLookups) return {THostLookupEnd::refused, {}};
      pending = std::make_shared<TPendingLookup>();
      try {
        // The thread needs the registry lock to clean up, and this caller holds it until the entry
        // is listed and counted, so even an instant answer cannot be removed too early. The key is
        // copied into the thread, which lets the original be moved into the map below.
        std::thread([pending, key, resolver = all.resolver] {
          THostAnswer answer = askResolver(resolver, key);
          {
            std::lock_guard answerGuard(pending->lock);
            pending->answer = std::move(answer);
            pending->done = true;
          }
          pending->answered.notify_all();
          TLookups& registry = lookups();
          std::lock_guard registryGuard(registry.lock);
          if (const auto listed = registry.pending.find(key);
              listed != registry.pending.end() && listed->second == pending) {
            registry.pending.erase(listed);
          }
          --registry.threads;
        }).detach();
      } catch (const std::system_error&) {
        // No thread was started, so the count and the map are still untouched.
        return {THostLookupEnd::answered, {EAI_AGAIN, {}}};
      }
      ++all.threads;
      all.pending.emplace(std::move(key), pending);
    }
  }
  std::unique_lock guard(pending->lock);
  const auto done = [&pending] { return pending->done; };
  // Tests done before waiting and returns its final value, so an answer that is already there wins
  // over a stop or a deadline that has passed.
  const bool answered = pending->answered.wait_until(guard, stop, bound.deadline, done);
  // Copied, not moved, because other callers may be waiting on the same entry.
  if (answered) return {THostLookupEnd::answered, pending->answer};
  return {stop.stop_requested() ? THostLookupEnd::stopped : THostLookupEnd::timedOut, {}};
}

}  // namespace vd
