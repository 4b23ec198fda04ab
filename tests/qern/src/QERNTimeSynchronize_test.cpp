// The time query: the answer within 5 seconds publishes the local time-zone difference for "gd" conditions,
// a later one leaves it alone; the exchange against the loopback server.
#include "qern/src/QERNTimeSynchronize.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "lib/common/vdFormatSettings.h"
#include "qern/src/QERNConnectorPool.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNLocalQueries.h"
#include "tests/qern/src/DataLayerTestSupport.h"
#include "tests/qern/src/ItemClasses.h"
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
  TQERNConnectorPool pool;
  test::TestDatabaseOwner owner(&pool);
  struct Case {
    std::chrono::milliseconds took;
    bool kept;
  } cases[] = {{0ms, true}, {5000ms, true}, {5001ms, false}, {6000ms, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.took.count());
    pool.setTimeDifference(0.25);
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
    EXPECT_DOUBLE_EQ(c.kept ? 2.0 / 24.0 : 0.25, pool.timeDifference());
    EXPECT_DOUBLE_EQ(c.kept ? 2.0 / 24.0 : 0.25, criteriaContextOf(&owner).timeDifference);
  }
  // Without a pool there is no server to keep it for, and nothing else hears of it.
  test::TestDatabaseOwner alone;
  TQERNTimeSynchronize item(&alone);
  item.answerKept = true;
  item.onAccepted(&alone);
  EXPECT_DOUBLE_EQ(0, criteriaContextOf(&alone).timeDifference);
}

TEST(TimeSynchronize, AgainstTheLoopbackServer) {
  QERNInit("Vendalore");
  test::registerItemClassesOnce();
  EXPECT_TRUE(findComItemClass("timesync").has_value());
  test::LoopbackLine line;
  line.server->setTimeAnswer("01032026083000", 50ms);
  test::TestDatabaseOwner owner(line.pool.get());
  line.connect(owner);
  TQERNTimeSynchronize item(&owner);
  line.pool->setTimeDifference(0.5);
  owner.sendItemNow(&item);
  EXPECT_EQ("01032026083000", item.answer);
  EXPECT_DOUBLE_EQ(QERNLocalTimeZoneDifference(), line.pool->timeDifference());
  line.disconnect();
}

// Two servers: the time synchronised with one moves the date conditions of that one's database only. A
// visit at noon, asked for "gd>" 13:12: with the synchronised difference of three hours it counts, without
// one it does not.
TEST(TimeSynchronize, OneServersDifferenceStaysWithItsOwnDatabase) {
  QERNInit("Vendalore");
  TimeZoneScope zone("XST-3");
  test::LoopbackLine synced;
  test::LoopbackLine other;
  test::TestDatabaseOwner syncedOwner(synced.pool.get());
  test::TestDatabaseOwner otherOwner(other.pool.get());
  for (test::TestDatabaseOwner* owner : {&syncedOwner, &otherOwner}) {
    owner->local = std::make_unique<TQERNLocalConnection>();
    owner->local->execute("create table visits(id integer, at real); insert into visits values(1, 46000.5);");
  }
  synced.connect(syncedOwner);
  other.connect(otherOwner);
  synced.server->setTimeAnswer("01032026083000");
  TQERNTimeSynchronize item(&syncedOwner);
  syncedOwner.sendItemNow(&item);
  ASSERT_TRUE(item.answerKept);
  const auto visitsAfter = [](test::TestDatabaseOwner& owner) {
    auto* where = new TWhereItem("at", nullptr, kQERNValueDateTime, DateTimeToStr(46000.55), "gd>");
    auto query = select(&owner, "visits", nullptr, 0, nullptr, nullptr, nullptr, nullptr, where);
    std::string ids;
    for (; !query->eof(); query->next()) ids += query->fieldAsString(0);
    freeQuery(&owner, query);
    return ids;
  };
  EXPECT_EQ("1", visitsAfter(syncedOwner));
  EXPECT_EQ("", visitsAfter(otherOwner)) << "the other server's clock was never compared";
  synced.disconnect();
  other.disconnect();
}

}  // namespace
}  // namespace vd
