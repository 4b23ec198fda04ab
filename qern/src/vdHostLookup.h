// Host-name lookups that a stop can leave behind and that never wait past their deadline. The system's
// resolver holds a lookup for as long as its nameservers do not answer (a network that is down: many seconds a
// name, and it gives up only then); a caller that is stopped (Cancel, closing the program) must not wait for
// that, nor a caller whose step has run out of time. So each lookup runs on a thread of its own, and its
// caller waits for the answer, its stop or its deadline, whichever comes first; a lookup left behind ends on
// its own thread and its answer is dropped. Every lookup has a deadline: there is no way to ask the name
// service that waits for as long as the resolver likes.
//
// A name that is being looked up already is not asked for again: a second caller waits for the same answer.
// So a resolver that never answers holds at most kMostHostLookups threads; past them, a lookup of yet another
// name is refused at once, and says why. An address ("192.0.2.7", "2001:db8::1") is read in place and never
// asked of the resolver. Thread-safe.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <functional>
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
// empty: none). It may block for as long as it likes; lookUpHost runs it on a thread of its own.
using THostResolver = std::function<THostAnswer(const std::string& host, const std::string& service, int family)>;

// Tests only: the system's resolver (getaddrinfo), for a test's resolver to hand the names on to that it does
// not answer itself. It waits for as long as the name service lets it; the framework asks it only through
// lookUpHost, never directly.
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

// What ends the wait for a lookup besides the answer: the caller's stop, and the deadline of the step that
// looks the name up (a time in the past: the name service is not waited for at all).
struct THostLookupBound {
  std::stop_token stop;
  std::chrono::steady_clock::time_point deadline;
};

// The addresses of a host, asked of the resolver on a thread of its own; the wait ends with the answer, as
// soon as the stop is requested, or at the deadline.
THostLookup lookUpHost(const std::string& host, const std::string& service, int family, const THostLookupBound& bound);

}  // namespace vd
