// Host-name lookups that a stop can leave behind. The system's resolver holds a lookup for as long as its
// nameservers do not answer (a network that is down: many seconds a name, and it gives up only then); a
// caller that is stopped (Cancel, closing the program) must not wait for that. So each lookup runs on a
// thread of its own, and its caller waits for the answer, its stop or its deadline, whichever comes first; a
// lookup left behind ends on its own thread and its answer is dropped.
//
// A name that is being looked up already is not asked for again: a second caller waits for the same answer.
// So a resolver that never answers holds at most kMostHostLookups threads; past them, a lookup of yet another
// name is refused at once. An address ("192.0.2.7", "2001:db8::1") is read in place and never asked of the
// resolver. Thread-safe.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vd {

// One address of a host, as the socket calls take it.
struct THostAddress {
  int family = 0;
  int socketType = 0;
  int protocol = 0;
  sockaddr_storage address{};
  socklen_t length = 0;
};

// What a resolver answered: getaddrinfo's code (0, or EAI_NONAME, EAI_AGAIN, ...) and the addresses.
struct THostAnswer {
  int error = 0;
  std::vector<THostAddress> addresses;
};

// Looks up the addresses of a host of `family` (AF_UNSPEC: any) for TCP to `service` (a port number as text;
// empty: none). It may block for as long as the system lets it; lookUpHost runs it on a thread of its own.
using THostResolver = std::function<THostAnswer(const std::string& host, const std::string& service, int family)>;

// The system's resolver (getaddrinfo).
THostAnswer systemHostResolver(const std::string& host, const std::string& service, int family);
// Tests only: the resolver that lookups ask from now on (an empty one puts the system's back). A lookup
// under way keeps the resolver it began with, and a test's resolver must stay callable as long as one of
// its lookups may still run (hostLookupsUnderWay).
void setHostResolver(THostResolver resolver);

// The most lookup threads alive at once.
inline constexpr std::size_t kMostHostLookups = 8;
// The lookup threads that have not ended yet, those left behind included.
std::size_t hostLookupsUnderWay();

enum class THostLookupEnd {
  answered,  // the resolver answered: `answer` holds its addresses or its error
  stopped,   // the caller's stop came first
  timedOut,  // the deadline came first
  refused,   // kMostHostLookups lookups of other names are still unanswered
};

struct THostLookup {
  THostLookupEnd end = THostLookupEnd::answered;
  THostAnswer answer;
  // Addresses came.
  bool found() const { return end == THostLookupEnd::answered && answer.error == 0 && !answer.addresses.empty(); }
  // Why no address came, in words for a message ("Name or service not known"); empty when one did.
  std::string reason() const;
};

// The addresses of a host, asked of the resolver on a thread of its own; the wait ends with the answer, as
// soon as `stop` is requested, or at the deadline (none: only the resolver's own end bounds it).
THostLookup lookUpHost(const std::string& host, const std::string& service, int family, std::stop_token stop,
                       std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace vd
