// Triggers and the database watch each other: a trigger joins the database's list and leaves it when it
// is destroyed; a database that goes first leaves its triggers without one.
#include "qern/src/QERNTriggers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/qern/src/TestDatabaseOwner.h"

namespace vd {
namespace {

TEST(Triggers, JoinAndLeaveTheDatabasesList) {
  test::TestDatabaseOwner database;
  int calls = 0;
  auto trigger = std::make_unique<TQERNTrigger>(&database, "documents", 1,
                                                [&](TQERNTrigger&, const TQERNUpdate&) { ++calls; });
  EXPECT_EQ(&database, trigger->database());
  EXPECT_EQ(std::vector<TQERNTrigger*>{trigger.get()}, database.state.triggers);
  TQERNTrigger second(&database, "mailDocuments", 0, nullptr);
  EXPECT_EQ(2u, database.state.triggers.size());

  trigger.reset();
  EXPECT_EQ(std::vector<TQERNTrigger*>{&second}, database.state.triggers);
  EXPECT_TRUE(removeTrigger(database, &second));
  EXPECT_FALSE(removeTrigger(database, &second));
  EXPECT_EQ(nullptr, second.database());
  addTrigger(database, &second);
  addTrigger(database, &second);  // listed once
  EXPECT_EQ(1u, database.state.triggers.size());
  EXPECT_EQ(0, calls);
}

// A trigger of the client's own that looks at the database's list while it is being torn down.
class TListWatchingTrigger : public TQERNTrigger {
 public:
  TListWatchingTrigger(test::TestDatabaseOwner& database, bool& listedInDestructor)
      : TQERNTrigger(&database, "documents", 0, nullptr), database_(database), listed_(listedInDestructor) {}
  ~TListWatchingTrigger() override {
    listed_ = std::find(database_.state.triggers.begin(), database_.state.triggers.end(), this) !=
              database_.state.triggers.end();
  }

 private:
  test::TestDatabaseOwner& database_;
  bool& listed_;
};

TEST(Triggers, AFreedTriggerHasLeftTheListBeforeItIsTornDown) {
  test::TestDatabaseOwner database;
  TQERNTrigger kept(&database, "mailDocuments", 0, nullptr);
  bool listed = true;
  (new TListWatchingTrigger(database, listed))->Free();
  EXPECT_FALSE(listed) << "the database must not call a trigger whose parts are going";
  EXPECT_EQ(std::vector<TQERNTrigger*>{&kept}, database.state.triggers);
}

TEST(Triggers, ADatabaseThatGoesFirstLeavesItsTriggersWithoutOne) {
  auto database = std::make_unique<test::TestDatabaseOwner>();
  TQERNTrigger trigger(database.get(), "documents", 1, nullptr);
  database.reset();
  EXPECT_EQ(nullptr, trigger.database());
  EXPECT_TRUE(trigger.links().empty());
}

TEST(Triggers, WithoutADatabaseNothingIsJoined) {
  TQERNTrigger trigger(nullptr, "documents", 1, nullptr);
  EXPECT_EQ(nullptr, trigger.database());
}

}  // namespace
}  // namespace vd
