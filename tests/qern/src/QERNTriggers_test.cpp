// Triggers and the database watch each other: a trigger joins the database's list and leaves it when it
// is destroyed; a database that goes first leaves its triggers without one.
#include "qern/src/QERNTriggers.h"

#include <gtest/gtest.h>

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
