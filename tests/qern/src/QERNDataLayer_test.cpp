// What the data layer keeps beside the database: id maps, the update burst that sends waiting exception
// reports when it ends, lock notifications of a transaction, record changes while a transaction is open or
// not, notifications in their registries, and the folders of the transaction files.
#include "qern/src/QERNDataLayer.h"

#include <gtest/gtest.h>

#include "qern/src/QERNConnectorPool.h"
#include "qern/src/QERNGarbageCollection.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNNotifications.h"
#include "qern/src/QERNTransactions.h"
#include "tests/qern/src/TestDatabaseOwner.h"

namespace vd {
namespace {

TEST(DataLayer, IdMaps) {
  TQERNIdMap map;
  EXPECT_EQ(-4, map.get(-4));  // not mapped: the local id itself
  EXPECT_FALSE(map.contains(-4));
  map.set(-4, 1001);
  // Two local ids share one server id, so removal by server id has to drop both entries. The
  // second removal then finds nothing and returns false, and only the entry for -6 is left.
  map.set(-5, 1001);
  map.set(-6, 1002);
  EXPECT_EQ(1001, map.get(-4));
  EXPECT_TRUE(map.removeByServerId(1001));
  EXPECT_FALSE(map.removeByServerId(1001));
  EXPECT_FALSE(map.contains(-4));
  EXPECT_FALSE(map.contains(-5));
  EXPECT_EQ(1u, map.count());
}

TEST(DataLayer, OnlyTheOutermostBurstSendsTheWaitingReports) {
  // Each call takes one stored report out, so the loop empties what earlier tests may have left.
  // Otherwise the queue size checked below could include their reports.
  while (getStoredException() != nullptr) {
  }
  test::TestDatabaseOwner owner;
  beginUpdateBurst(owner);
  beginUpdateBurst(owner);
  queueExceptionReport("disk full", nullptr, true);
  // Ends the inner burst: the depth goes from 2 to 1 and the report keeps waiting. The next call
  // brings it to 0 and moves the report into the owner's queue.
  endUpdateBurst(owner);
  EXPECT_TRUE(owner.queue.empty());
  EXPECT_EQ(1, owner.state.updateBurst());
  endUpdateBurst(owner);
  EXPECT_EQ(0, owner.state.updateBurst());
  // ASSERT stops the test here, since the next line would read past an empty queue.
  ASSERT_EQ(1u, owner.queue.size());
  EXPECT_EQ("exception", owner.queue[0]->itemClassName());
  endUpdateBurst(owner);  // one too many changes nothing
  EXPECT_EQ(0, owner.state.updateBurst());
}

TEST(DataLayer, RecordChangesWaitForNoOpenTransaction) {
  test::TestDatabaseOwner owner;
  TChainItem* values = new TParamItem("title", nullptr, "x");
  TChainItem* where = new TWhereItem("id", nullptr, std::int64_t{1}, "=");
  // changeRecord takes references and gives them back. Without one held here, the first call would
  // bring the counts back to 0 and free both chains before the second call uses them.
  addRef(values);
  addRef(where);
  EXPECT_TRUE(changeRecord(owner, qaUpdate, "notes", values, where));
  EXPECT_EQ(1u, owner.callsStartingWith("change").size());
  {
    TQERNTransaction open(owner.state.transactionManager);
    open.start();
    // The result is true although nothing has been applied yet, so it does not tell the caller
    // that the record has changed.
    EXPECT_TRUE(changeRecord(owner, qaUpdate, "notes", values, where));
    EXPECT_EQ(1u, owner.callsStartingWith("change").size());  // prepared, not applied
    // Both calls were prepared, one outside and one inside the transaction, but only the first was
    // applied.
    EXPECT_EQ(2u, owner.callsStartingWith("prepare").size());
    open.rollback(false);
    open.closed = true;
  }
  EXPECT_EQ(1, values->refCount);  // the references taken were given back
  release(values);
  release(where);
}

TEST(DataLayer, NotificationsLiveInTheirRegistries) {
  test::TestDatabaseOwner owner;
  auto update = std::make_unique<TQERNUpdate>("notes", nullptr, nullptr);
  auto lock = std::make_unique<TQERNLock>("notes", nullptr, 1, 2);
  // The plain addresses are kept because the owning pointers are moved away below. After the lock
  // is removed its address serves only as a key to look up and must not be followed.
  const TQERNObject* updateAddress = update.get();
  const TQERNObject* lockAddress = lock.get();
  EXPECT_TRUE(update->checkRegistered());
  EXPECT_TRUE(QERNNotificatorRegistry().contains(lockAddress));
  EXPECT_TRUE(QERNLockRegistry().contains(lockAddress));
  // A lock is in both registries, the general one and the one for locks; an update does not enter
  // the latter.
  EXPECT_FALSE(QERNLockRegistry().contains(updateAddress));
  // Only this lock belongs to transaction 7, so the removal below must leave the one for "tasks"
  // alone.
  lock->transactionId = 7;
  addLockNotification(owner, std::move(lock));
  addLockNotification(owner, std::make_unique<TQERNLock>("tasks", nullptr, 1, 2));
  addUpdateNotification(owner, std::move(update));
  removeLockNotifications(owner, 7);
  ASSERT_EQ(1u, owner.state.locks.size());
  EXPECT_EQ("tasks", owner.state.locks[0]->tableName);
  // Removing the notification destroys the lock, which also takes it out of its registry.
  EXPECT_FALSE(QERNLockRegistry().contains(lockAddress));
  EXPECT_EQ(1u, owner.state.updates.size());
}

TEST(DataLayer, TransactionFoldersLieInThePoolsWorkingFolder) {
  // Initialisation comes before the pool is created and before any folder is asked for.
  QERNInit("Vendalore");
  TQERNConnectorPool pool;
  const auto base = pool.storesFolder() / "transactionFiles";
  EXPECT_EQ(base / "edit", getTransactionFolder(&pool, TQERNTransactionFolder::edit));
  EXPECT_EQ(base / "query", getTransactionFolder(&pool, TQERNTransactionFolder::query));
  EXPECT_EQ(base / "failed", getTransactionFolder(&pool, TQERNTransactionFolder::failed));
  EXPECT_EQ(base / "deleted", getTransactionFolder(&pool, TQERNTransactionFolder::deleted));
  // Without a pool the folders lie under the application's working folder instead, with the same
  // names below it.
  EXPECT_EQ(getApplicationWorkingDir() / "transactionFiles" / "query",
            getTransactionFolder(nullptr, TQERNTransactionFolder::query));
}

}  // namespace
}  // namespace vd
