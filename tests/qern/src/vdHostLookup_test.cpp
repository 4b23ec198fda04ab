// Host-name lookups that a stop leaves behind: against a name service that does not answer, a stop or a
// deadline ends the wait at once, the answer that comes later is dropped, a name is not asked for twice at
// once, and the threads that a silent name service holds stay few.
#include "qern/src/vdHostLookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "tests/qern/src/HeldResolver.h"

namespace vd {
namespace {

using namespace std::chrono_literals;
using test::THeldResolver;
using LookupClock = std::chrono::steady_clock;

// Room for a loaded machine; the lookups that are cut short here would otherwise never end.
constexpr auto kAtOnce = 5s;
// A deadline far beyond what these lookups wait for: they end by their stop or by the name service.
constexpr auto kLater = 60s;

// The port of an address the lookup gave.
int portOf(const THostAddress& address) {
  if (address.family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address.address)->sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6*>(&address.address)->sin6_port);
}

std::future<THostLookup> lookUpAway(const std::string& host, std::stop_token stop) {
  const THostLookupBound bound{std::move(stop), LookupClock::now() + kLater};
  return std::async(std::launch::async, [host, bound] { return lookUpHost(host, "7113", AF_UNSPEC, bound); });
}

TEST(HostLookupTest, AStopEndsTheWaitAndTheAnswerThatComesLaterIsDropped) {
  THeldResolver resolver;
  std::stop_source stop;
  std::future<THostLookup> lookup = lookUpAway("qern.example", stop.get_token());
  ASSERT_TRUE(resolver.waitForCalls(1));
  const auto stopping = LookupClock::now();
  stop.request_stop();
  ASSERT_EQ(lookup.wait_for(kAtOnce), std::future_status::ready) << "the stop did not end the wait";
  EXPECT_LT(LookupClock::now() - stopping, kAtOnce);
  const THostLookup ended = lookup.get();
  EXPECT_EQ(ended.end, THostLookupEnd::stopped);
  EXPECT_FALSE(ended.found());
  EXPECT_EQ(ended.reason(), "the lookup was stopped");
  EXPECT_EQ(hostLookupsUnderWay(), 1u) << "the lookup itself goes on, left behind";

  // Its answer comes when nobody waits for it any more.
  resolver.release();
  EXPECT_TRUE(THeldResolver::waitForNoLookup());
  EXPECT_EQ(resolver.calls(), 1);

  // A stop asked for before the lookup asks nobody.
  EXPECT_EQ(lookUpHost("qern.example", "7113", AF_UNSPEC, {stop.get_token(), LookupClock::now() + kLater}).end, THostLookupEnd::stopped);
  EXPECT_EQ(resolver.calls(), 1);
}

TEST(HostLookupTest, ADeadlineEndsTheWait) {
  THeldResolver resolver;
  const THostLookup ended = lookUpHost("qern.example", "7113", AF_UNSPEC, {{}, LookupClock::now() + 100ms});
  EXPECT_EQ(ended.end, THostLookupEnd::timedOut);
  EXPECT_EQ(ended.reason(), "the name service did not answer in time");
  ASSERT_TRUE(resolver.waitForCalls(1));

  // A step whose time is over asks the name service nothing more: no thread waits for it on its behalf.
  const THostLookup over = lookUpHost("other.example", "7113", AF_UNSPEC, {{}, LookupClock::now()});
  EXPECT_EQ(over.end, THostLookupEnd::timedOut);
  EXPECT_EQ(resolver.calls(), 1);
  EXPECT_EQ(hostLookupsUnderWay(), 1u);
}

TEST(HostLookupTest, TheAnswerCarriesTheAddressesAndTheResolversError) {
  {
    THeldResolver resolver;
    resolver.release();
    const THostLookup found = lookUpHost("qern.example", "7113", AF_UNSPEC, {{}, LookupClock::now() + kLater});
    ASSERT_TRUE(found.found()) << found.reason();
    EXPECT_EQ(found.reason(), "");
    EXPECT_EQ(found.answer.addresses.front().family, AF_INET);
    EXPECT_EQ(portOf(found.answer.addresses.front()), 7113);
  }
  {
    THeldResolver resolver(THeldResolver::TAnswer::noSuchName);
    resolver.release();
    const THostLookup missing = lookUpHost("qern.example", "7113", AF_UNSPEC, {{}, LookupClock::now() + kLater});
    EXPECT_EQ(missing.end, THostLookupEnd::answered);
    EXPECT_FALSE(missing.found());
    EXPECT_EQ(missing.reason(), ::gai_strerror(EAI_NONAME));
  }
  // A resolver that raises is a failed lookup, not an exception on a thread nobody watches.
  setHostResolver([](const std::string&, const std::string&, int) -> THostAnswer {
    throw std::runtime_error("broken resolver");
  });
  const THostLookup failed = lookUpHost("qern.example", "7113", AF_UNSPEC, {{}, LookupClock::now() + kLater});
  setHostResolver({});
  EXPECT_EQ(failed.answer.error, EAI_FAIL);
  EXPECT_TRUE(THeldResolver::waitForNoLookup());
}

// An address needs no name service: it is read at once, even while the name service does not answer and when
// the step's time is over.
TEST(HostLookupTest, AnAddressIsReadInPlaceWithoutAskingTheResolver) {
  struct Case {
    const char* host;
    int family;
    int found;  // the family found; 0: refused
    const char* why;
  };
  const Case cases[] = {
      {"192.0.2.7", AF_UNSPEC, AF_INET, "IPv4"},
      {"2001:db8::1", AF_UNSPEC, AF_INET6, "IPv6"},
      {"192.0.2.7", AF_INET, AF_INET, "IPv4 where only IPv4 is asked for (the proxy's local-network test)"},
      {"2001:db8::1", AF_INET, 0, "IPv6 where only IPv4 is asked for"},
  };
  THeldResolver resolver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const THostLookup lookup = lookUpHost(c.host, "443", c.family, {{}, LookupClock::now()});
    EXPECT_EQ(lookup.end, THostLookupEnd::answered);
    if (c.found == 0) {
      EXPECT_FALSE(lookup.found());
      continue;
    }
    ASSERT_TRUE(lookup.found()) << lookup.reason();
    ASSERT_EQ(lookup.answer.addresses.size(), 1u);
    const THostAddress& address = lookup.answer.addresses.front();
    EXPECT_EQ(address.family, c.found);
    EXPECT_EQ(address.socketType, SOCK_STREAM);
    EXPECT_EQ(portOf(address), 443);
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = c.found == AF_INET ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(
                                                                          &address.address)->sin_addr)
                                         : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(
                                                                          &address.address)->sin6_addr);
    EXPECT_STREQ(::inet_ntop(c.found, raw, text, sizeof text), c.host);
  }
  EXPECT_EQ(resolver.calls(), 0);
}

// Callers of one name share its lookup; lookups of other names are held up to the bound, and past it
// refused at once, so that a name service that never answers cannot pile threads up.
TEST(HostLookupTest, ANameIsAskedForOnceAtATimeAndTheThreadsHeldAreBounded) {
  THeldResolver resolver;
  std::stop_source stop;
  std::vector<std::future<THostLookup>> waiting;
  waiting.push_back(lookUpAway("name0.example", stop.get_token()));
  waiting.push_back(lookUpAway("name0.example", stop.get_token()));
  for (std::size_t i = 1; i < kMostHostLookups; ++i) {
    waiting.push_back(lookUpAway("name" + std::to_string(i) + ".example", stop.get_token()));
  }
  ASSERT_TRUE(resolver.waitForCalls(static_cast<int>(kMostHostLookups)));
  EXPECT_EQ(hostLookupsUnderWay(), kMostHostLookups);

  const auto asking = LookupClock::now();
  const THostLookup refused = lookUpHost("another.example", "7113", AF_UNSPEC, {{}, LookupClock::now() + kLater});
  EXPECT_LT(LookupClock::now() - asking, kAtOnce);
  EXPECT_EQ(refused.end, THostLookupEnd::refused);
  EXPECT_EQ(refused.reason(), "8 lookups of other names are still unanswered");
  // A name already asked for is waited for all the same.
  waiting.push_back(lookUpAway("name3.example", stop.get_token()));

  stop.request_stop();
  for (auto& each : waiting) {
    ASSERT_EQ(each.wait_for(kAtOnce), std::future_status::ready);
    EXPECT_EQ(each.get().end, THostLookupEnd::stopped);
  }
  EXPECT_EQ(resolver.calls(), static_cast<int>(kMostHostLookups)) << "name0 once, however many asked for it";

  // Once the name service answers, lookups go on.
  resolver.release();
  EXPECT_TRUE(THeldResolver::waitForNoLookup());
  EXPECT_TRUE(lookUpHost("another.example", "7113", AF_UNSPEC, {{}, LookupClock::now() + kLater}).found());
}

}  // namespace
}  // namespace vd
