// The time query: the answer within 5 seconds publishes the local time-zone difference for "gd" conditions,
// a later one leaves it alone; the exchange against the loopback server.
#include "qern/src/QERNTimeSynchronize.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "qern/src/QERNCriteriaSQL.h"
#include "qern/src/QERNInit.h"
#include "tests/qern/src/DataLayerTestSupport.h"
#include "tests/qern/src/MemoryDatabaseConnector.h"

namespace vd {
namespace {

using namespace std::chrono_literals;

// Puts the process's time zone for one test and back afterwards.
class TimeZoneScope {
 public:
  explicit TimeZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZoneScope() {
    if (previous_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", previous_.c_str(), 1);
    }
    ::tzset();
  }

 private:
  std::string previous_;
};

TEST(TimeSynchronize, LocalOffsetInDays) {
  TimeZoneScope zone("XST-3");  // three hours east of UTC, no daylight saving
  EXPECT_DOUBLE_EQ(3.0 / 24.0, QERNLocalTimeZoneDifference());
  TimeZoneScope west("YST+5:30");
  EXPECT_DOUBLE_EQ(-5.5 / 24.0, QERNLocalTimeZoneDifference());
}

TEST(TimeSynchronize, OnlyAQuickAnswerPublishesTheDifference) {
  TimeZoneScope zone("XST-2");
  test::TestDatabaseOwner owner;
  struct Case {
    std::chrono::milliseconds took;
    bool kept;
  } cases[] = {{0ms, true}, {5000ms, true}, {5001ms, false}, {6000ms, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.took.count());
    setQERNTimeDifference(0.25);
    TQERNTimeSynchronize item(&owner);
    const auto start = std::chrono::steady_clock::now();
    int reads = 0;
    item.clock = [&] { return start + (reads++ == 0 ? 0ms : c.took); };
    test::MemoryDatabaseConnector line(test::wireString("14022026101500"));
    item.sendOnline(&owner, line);
    EXPECT_EQ(test::wireString("TIMESYNC"), line.output);
    item.onAccepted(&owner);
    EXPECT_EQ(c.kept, item.answerKept);
    EXPECT_EQ(c.kept ? "14022026101500" : "", item.answer);
    EXPECT_DOUBLE_EQ(c.kept ? 2.0 / 24.0 : 0.25, QERNTimeDifference());
  }
  setQERNTimeDifference(0);
}

TEST(TimeSynchronize, AgainstTheLoopbackServer) {
  QERNInit("Vendalore");
  QERNRegisterTimeSynchronize();
  EXPECT_TRUE(findComItemClass("timesync").has_value());
  test::LoopbackLine line;
  line.server->setTimeAnswer("01032026083000", 50ms);
  test::TestDatabaseOwner owner;
  line.connect(owner);
  TQERNTimeSynchronize item(&owner);
  setQERNTimeDifference(0.5);
  owner.sendItemNow(&item);
  EXPECT_EQ("01032026083000", item.answer);
  EXPECT_DOUBLE_EQ(QERNLocalTimeZoneDifference(), QERNTimeDifference());
  line.disconnect();
  setQERNTimeDifference(0);
}

}  // namespace
}  // namespace vd
