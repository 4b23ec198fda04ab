// Transactions through a double of the database owner: the start rules, the database transaction of the
// local cache, commit offline (applied, written, queued) and online, rollback, destruction; and against the
// loopback server: a transaction sent online, one made offline and sent when the connection returns (after
// a restart too), refusals, a feedback count that does not match, and parts of one server transaction.
#include "qern/src/QERNTransactions.h"

#include <gtest/gtest.h>

#include "qern/src/QERNInit.h"
#include "qern/src/QERNTransactionExecCom.h"
#include "qern/src/QERNTransactionLists.h"
#include "tests/qern/src/DataLayerTestSupport.h"
#include "tests/qern/src/ItemClasses.h"
#include "tests/qern/src/TestDatabaseOwner.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernTestServer.h"

namespace vd {
namespace {

using test::valuesChain;
using test::whereId;

namespace fs = std::filesystem;
using test::chainText;
using test::QernTestServer;

// Joins the columns in the order the server holds them, so the expected texts check column order
// as well: an id sent as -1 is replaced in place ("id=1000, title=new"), while an id that was not
// sent lands at the end ("title=offline, id=1000").
std::string rowText(const test::QernParamList& row) {
  std::string text;
  for (const auto& [name, value] : row) text += (text.empty() ? "" : ", ") + name + "=" + value;
  return text;
}

// Every test gets a new owner, and with it a new manager, queue and set of locks. The sandbox is
// declared before the owner, so it is destroyed after it. Transactions are locals of the test
// bodies and are therefore gone before the manager they registered with.
class TransactionsTest : public ::testing::Test {
 protected:
  // LoopbackTransactionsTest inherits this function, so a full run executes it once for each of
  // the two suites. Whatever is called here has to tolerate a second call in the same process.
  static void SetUpTestSuite() {
    QERNInit("Vendalore");
    test::registerItemClassesOnce();
  }
  // Reports left by earlier tests would otherwise go to the server as exception items.
  void SetUp() override {
    // The call itself takes a report out of the store, which is why the empty body is enough; the
    // loop ends at the first null.
    while (getStoredException() != nullptr) {
    }
  }
  void TearDown() override { setQERNStrictMode(false); }

  TQERNTransactionManager& manager() { return owner.state.transactionManager; }

  test::TestSandbox sandbox;
  test::TestDatabaseOwner owner;
};

// ---- Start, end, rollback -------------------------------------------------------------------------------

TEST_F(TransactionsTest, StartRules) {
  {
    TQERNTransaction cancelled(manager());
    // Set by hand, before any start, to show that start() looks at the flag itself. The same flag
    // is what a final commit or a refused start leaves behind, so such a transaction cannot be
    // started again.
    cancelled.closed = true;
    try {
      cancelled.start();
      FAIL() << "a cancelled transaction cannot start";
    } catch (const QERNException& e) {
      EXPECT_STREQ("Transaction can't be started because has been canceled", e.what());
    }
  }
  {
    TQERNTransaction refused(manager());
    refused.online = true;
    // The number is passed through to the owner when an online transaction asks for permission,
    // and comes back in the recorded call "allow online 4". A refusal raises EAbort and closes the
    // transaction.
    refused.startArgument = 4;
    owner.allowOnline = false;
    EXPECT_THROW(refused.start(), EAbort);
    EXPECT_TRUE(refused.closed);
    EXPECT_EQ((std::vector<std::string>{"allow online 4"}), owner.callsStartingWith("allow"));
    owner.allowOnline = true;
  }
  TQERNTransaction first(manager());
  first.start();
  TQERNTransaction second(manager());
  try {
    second.start();
    FAIL() << "one transaction at a time";
  } catch (const QERNException& e) {
    // The message names the transaction that is already running, not the one being refused, so the
    // expected text is built from the id of the first.
    EXPECT_EQ("QERN: There is just now open transaction (" + std::to_string(first.transactionId) + ")!",
              std::string(e.what()));
  }
  // The second transaction never ran. It is closed by hand before its destructor, because
  // destroying a transaction can otherwise start or commit it.
  second.closed = true;
  first.rollback(false);
}

TEST_F(TransactionsTest, TheManagerOpensAndFinishesTheDatabaseTransaction) {
  // Declared outside the block because the callback writes to it by reference for as long as the
  // transaction lives. The checks after the block thus also show that the destructor, coming after
  // a commit, adds no further phase and no second "db commit".
  std::vector<std::string> phases;
  {
    TQERNTransaction transaction(manager());
    transaction.OnStateChange = [&](TQERNTransaction*, int phase) { phases.push_back(std::to_string(phase)); };
    transaction.start();
    EXPECT_TRUE(transaction.started);
    EXPECT_EQ(&transaction, manager().current());
    transaction.commit(true);
    EXPECT_FALSE(transaction.started);
    EXPECT_EQ(nullptr, manager().current());
    EXPECT_TRUE(transaction.closed);
  }
  EXPECT_EQ((std::vector<std::string>{"0", "1"}), phases);
  EXPECT_EQ((std::vector<std::string>{"db start", "db commit"}), owner.callsStartingWith("db"));
  EXPECT_TRUE(manager().transactions().empty());
  owner.clearQueue();
}

TEST_F(TransactionsTest, RollbackUndoesTheItemsLastFirst) {
  test::RecordingTable& table = owner.table("notes");
  TQERNTransaction transaction(manager());
  transaction.start();
  // The transaction takes over items created with new; the test never deletes them. Each update
  // carries its condition, the new values and the old values, and the old ones are what an undo
  // needs.
  transaction.addItem(new TQERNTransactionUpdate(&owner, "notes", whereId(1), valuesChain({{"title", "a"}}),
                                                 valuesChain({{"title", "0"}})));
  transaction.addItem(new TQERNTransactionUpdate(&owner, "notes", whereId(2), valuesChain({{"title", "b"}}),
                                                 valuesChain({{"title", "0"}})));
  transaction.rollback(false);
  EXPECT_TRUE(transaction.finished);
  EXPECT_TRUE(transaction.items().empty());
  ASSERT_EQ(2u, table.calls.size());
  // Item 2 is undone before item 1. The order matters when items touch the same row: if a title
  // went from 0 to a and then to b, undoing b first gives a and undoing a gives 0, while the other
  // order would end at a.
  EXPECT_NE(std::string::npos, table.calls[0].find("values title=b"));
  EXPECT_NE(std::string::npos, table.calls[1].find("values title=a"));
  EXPECT_EQ((std::vector<std::string>{"db start", "db rollback"}), owner.callsStartingWith("db"));

  // A database that cannot finish keeps its transaction on rollback.
  owner.canFinish = false;
  TQERNTransaction kept(manager());
  kept.start();
  kept.rollback(false);
  // Three database calls are on record: the start and rollback of the first transaction and the
  // start of this one. 3 - 1 = 2 holds just when the second rollback added no "db rollback" of its
  // own.
  EXPECT_EQ(2u, owner.callsStartingWith("db").size() - 1);
  kept.closed = true;
}

TEST_F(TransactionsTest, OfflineCommitAppliesWritesAndQueues) {
  test::RecordingTable& table = owner.table("notes");
  {
    TQERNTransaction transaction(manager());
    transaction.start();
    // A null condition makes the update an insert, and -1 is a provisional id chosen locally until
    // the server gives a real one. The lock that follows is queued with the insert but leaves no
    // call on the table, so the table records one entry for two items.
    transaction.addItem(
        new TQERNTransactionUpdate(&owner, "notes", nullptr, valuesChain({{"id", "-1"}, {"title", "t"}})));
    transaction.addItem(new TQERNTransactionLock(&owner, "notes", whereId(3), 1, 0));
    transaction.commit(true);
    // The items have moved to the queued list, which holds both of them further down. The
    // transaction can therefore be destroyed while the list still waits to be sent.
    EXPECT_TRUE(transaction.items().empty());
    ASSERT_EQ(1u, owner.queue.size());
  }
  auto* list = dynamic_cast<TQERNCommunicationTransactionList*>(owner.queue[0]);
  ASSERT_NE(nullptr, list);
  EXPECT_FALSE(list->online);
  EXPECT_TRUE(list->finish);
  EXPECT_TRUE(list->isQueueable());
  EXPECT_EQ(2u, list->items().size());
  EXPECT_EQ((std::vector<std::string>{"apply 1 where - values id=-1, title=t old -"}), table.calls);
  // The lock of the transaction was freed when the transaction went away.
  EXPECT_TRUE(owner.state.locks.empty());
  // Written whole before it was queued.
  ASSERT_EQ(std::vector<fs::path>{list->fileName}, listTransactionFiles(nullptr));
  // Reading the file back proves that it holds both items and not just the one that changed the
  // table. Destroying this loaded copy does not delete the file, which is still counted after the
  // queue has been cleared.
  auto back = loadTransactionFile(&owner, list->fileName);
  EXPECT_EQ(2u, back->items().size());
  back.reset();
  owner.clearQueue();
  EXPECT_EQ(1u, listTransactionFiles(nullptr).size());  // never sent: kept for the next run
}

TEST_F(TransactionsTest, DestroyingAStartedTransactionCommitsIt) {
  {
    TQERNTransaction transaction(manager());
    transaction.start();
    transaction.addItem(new TQERNTransactionUpdate(&owner, "notes", nullptr, valuesChain({{"title", "t"}})));
  }
  ASSERT_EQ(1u, owner.queue.size());
  // The destructor commits as commit(true) does: the queued list is marked as the end of its
  // transaction.
  EXPECT_TRUE(static_cast<TQERNCommunicationTransactionList*>(owner.queue[0])->finish);
  owner.clearQueue();
  // Not started, and the owner does not want it: nothing happens.
  owner.startOnDestroy = false;
  { TQERNTransaction transaction(manager()); }
  EXPECT_TRUE(owner.queue.empty());
  // One "removed" call for each of the two transactions: the owner hears of the removal even when
  // the transaction was never started.
  EXPECT_EQ(2u, owner.callsStartingWith("removed").size());
}

TEST_F(TransactionsTest, AnOnlineCommitThatCannotBeSentRollsBack) {
  test::RecordingTable& table = owner.table("notes");
  TQERNTransaction transaction(manager());
  transaction.online = true;
  transaction.start();
  transaction.addItem(new TQERNTransactionUpdate(&owner, "notes", whereId(1), valuesChain({{"title", "a"}}),
                                                 valuesChain({{"title", "0"}})));
  // No connection was made in this fixture, so the send fails at once. An online commit hands the
  // error to the caller and leaves the queue alone, unlike an offline one, which stores the items
  // for later.
  EXPECT_THROW(transaction.commit(true), QERNConnectException);
  EXPECT_EQ(nullptr, manager().current());
  // The list was told of the failure and undid its item.
  ASSERT_EQ(1u, table.calls.size());
  // This is the sole call on the table, so the new values had not been applied before the send
  // failed; what is recorded is the undo.
  EXPECT_NE(std::string::npos, table.calls[0].find("row notes"));
  EXPECT_TRUE(transaction.closed);
}

// ---- Against the loopback server ------------------------------------------------------------------------

class LoopbackTransactionsTest : public TransactionsTest {
 protected:
  // The line is cut first, while the owner it was connected to and the rest of the fixture still
  // exist.
  void TearDown() override {
    line.disconnect();
    TransactionsTest::TearDown();
  }

  void connect(test::TestDatabaseOwner& to) { line.connect(to); }

  test::LoopbackLine line;
  // A reference into the line, so it has to be declared after it. Some tests use the server before
  // they call connect(): it runs from the start, and connect() merely attaches an owner to it.
  std::unique_ptr<QernTestServer>& server = line.server;
  std::unique_ptr<TQERNConnectorPool>& pool = line.pool;
};

TEST_F(LoopbackTransactionsTest, OnlineCommitReachesTheServerAndTakesItsIds) {
  connect(owner);
  test::RecordingTable& table = owner.table("notes");
  server->addTableRow("notes", {{"id", "7"}, {"title", "old"}});
  {
    TQERNTransaction transaction(manager());
    transaction.online = true;
    transaction.start();
    transaction.addItem(
        new TQERNTransactionUpdate(&owner, "notes", nullptr, valuesChain({{"id", "-1"}, {"title", "new"}})));
    transaction.addItem(new TQERNTransactionUpdate(&owner, "notes", whereId(7), valuesChain({{"title", "changed"}}),
                                                   valuesChain({{"title", "old"}})));
    // The last argument is the id of the lock's owner; it arrives at the server as lockOwnerId 2.
    transaction.addItem(new TQERNTransactionLock(&owner, "notes", whereId(7), 1, 2));
    transaction.commit(true);
    EXPECT_EQ(nullptr, manager().current());
    EXPECT_TRUE(transaction.closed);
  }
  const auto transactions = server->dataTransactions();
  ASSERT_EQ(1u, transactions.size());
  // Created and finished in the same message, because the transaction was sent in one piece.
  // PartsOfOneServerTransaction shows the two flags apart.
  EXPECT_TRUE(transactions[0].created);
  EXPECT_TRUE(transactions[0].finish);
  ASSERT_EQ(3u, transactions[0].requests.size());
  EXPECT_EQ("insert", transactions[0].requests[0].command);
  EXPECT_EQ("new", test::chainValue(transactions[0].requests[0].values, "title"));
  EXPECT_EQ("LOCK", transactions[0].requests[2].command);
  EXPECT_EQ(2, transactions[0].requests[2].lockOwnerId);
  const auto rows = server->tableRows("notes");
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ("id=7, title=changed", rowText(rows[0]));
  // The server replaced the provisional -1 with 1000, the first id it gives to a new row. The
  // local row is still stored under -1, so the update that brings it the new id has to look for
  // -1. The lock causes no such update, which leaves two for three items.
  EXPECT_EQ("id=1000, title=new", rowText(rows[1]));
  // Accepted: applied locally, and the server's id reached the local row.
  EXPECT_EQ((std::vector<std::string>{"update record notes where id = -1 values _changeid=1, id=1000",
                                      "update record notes where id = 7 values _changeid=2"}),
            owner.callsStartingWith("update record"));
  EXPECT_EQ(2u, owner.callsStartingWith("record notes").size());
  EXPECT_FALSE(table.calls.empty());
  EXPECT_TRUE(owner.queue.empty());
}

TEST_F(LoopbackTransactionsTest, AnOfflineTransactionIsSentWhenTheConnectionReturns) {
  {
    TQERNTransaction transaction(manager());
    transaction.start();
    transaction.addItem(new TQERNTransactionUpdate(&owner, "notes", nullptr, valuesChain({{"title", "offline"}})));
    transaction.commit(true);
  }
  ASSERT_EQ(1u, owner.queue.size());
  // Copied, because the list is destroyed once it has been sent and the path is needed after that.
  const std::string file = static_cast<TQERNCommunicationTransactionList*>(owner.queue[0])->fileName;
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(server->dataTransactions().empty());

  connect(owner);
  owner.processQueue();
  EXPECT_TRUE(owner.queue.empty());
  EXPECT_EQ(1, owner.sentFromQueue);
  ASSERT_EQ(1u, server->dataTransactions().size());
  ASSERT_EQ(1u, server->tableRows("notes").size());
  EXPECT_EQ("title=offline, id=1000", rowText(server->tableRows("notes")[0]));
  EXPECT_FALSE(fs::exists(file));  // sent: its file is gone
}

TEST_F(LoopbackTransactionsTest, AfterARestartTheStoredTransactionsAreSentInOrder) {
  {
    test::TestDatabaseOwner firstRun;
    // Three separate transactions, so three files. They belong to a different owner with its own
    // state; the files are all that passes from the first run to the second.
    for (const char* title : {"one", "two", "three"}) {
      TQERNTransaction transaction(firstRun.state.transactionManager);
      transaction.start();
      transaction.addItem(new TQERNTransactionUpdate(&firstRun, "notes", nullptr, valuesChain({{"title", title}})));
      transaction.commit(true);
    }
    EXPECT_EQ(3u, firstRun.queue.size());
  }  // the program ends with the queue unsent
  ASSERT_EQ(3u, listTransactionFiles(nullptr).size());

  // The queue keeps the order of this listing, so the files have to be listed in the order they
  // were written, or the rows would reach the server in another order. release() hands each list
  // over to the queue.
  for (const fs::path& file : listTransactionFiles(nullptr))
    owner.queueItem(loadTransactionFile(&owner, file).release());
  connect(owner);
  owner.processQueue();
  const auto rows = server->tableRows("notes");
  ASSERT_EQ(3u, rows.size());
  // Column 0 is the title, since no id was sent and the server adds its own behind the columns it
  // received.
  EXPECT_EQ("one", rows[0][0].second);
  EXPECT_EQ("two", rows[1][0].second);
  EXPECT_EQ("three", rows[2][0].second);
  EXPECT_TRUE(listTransactionFiles(nullptr).empty());
}

TEST_F(LoopbackTransactionsTest, ARefusedOfflineTransactionIsKeptAsAFailedCopyAndRestored) {
  // The refusal is used up by one transaction; the next one in this test is accepted. The values
  // given with it are those the server reports for the row in conflict.
  server->refuseTransactions("7:Record is locked", {{"title", "server"}});
  {
    TQERNTransaction transaction(manager());
    transaction.start();
    transaction.addItem(new TQERNTransactionUpdate(&owner, "notes", whereId(7), valuesChain({{"title", "mine"}}),
                                                   valuesChain({{"title", "old"}})));
    transaction.commit(true);
  }
  connect(owner);
  owner.processQueue();
  EXPECT_TRUE(owner.queue.empty());
  ASSERT_EQ(1u, owner.failedCopies.size());
  EXPECT_EQ(getTransactionFolder(nullptr, TQERNTransactionFolder::failed),
            fs::path(owner.failedCopies[0]).parent_path());
  EXPECT_TRUE(fs::exists(owner.failedCopies[0]));
  EXPECT_TRUE(listTransactionFiles(nullptr).empty());
  // The local cache hears the server's values again.
  ASSERT_EQ(1u, owner.state.updates.size());
  // The row gets the server's current title, not "old", which the item had kept as its previous
  // value: by the time of the refusal that value may be out of date.
  EXPECT_EQ("title=server", chainText(owner.state.updates[0]->valuesChain()));
  EXPECT_EQ("id = 7", chainText(owner.state.updates[0]->whereChain()));
  // The line is still good for the next transaction.
  TQERNTransaction next(manager());
  next.online = true;
  next.start();
  next.addItem(new TQERNTransactionUpdate(&owner, "notes", nullptr, valuesChain({{"title", "after"}})));
  next.commit(true);
  // One row, the one with the title "after". The refused update left nothing on the server.
  EXPECT_EQ(1u, server->tableRows("notes").size());
}

TEST_F(LoopbackTransactionsTest, AFeedbackCountThatDoesNotMatchDropsTheLine) {
  connect(owner);
  // The server adds 1 to the count it reports, so for one item sent it claims 2, the two numbers
  // in the expected message. With a wrong count the answers cannot be matched to the items, and
  // the connection is given up.
  server->setFeedbackCountOffset(1);
  TQERNTransaction transaction(manager());
  transaction.online = true;
  transaction.start();
  transaction.addItem(new TQERNTransactionUpdate(&owner, "notes", nullptr, valuesChain({{"title", "t"}})));
  try {
    transaction.commit(true);
    FAIL() << "the count must not match";
  } catch (const QERNException& e) {
    EXPECT_STREQ("QERN: Incorrect count of items from the transaction. We have 1 and server 2", e.what());
  }
  EXPECT_FALSE(owner.connector->isConnected());
  // The server notices the closed connection a little later than the client, hence a wait with a
  // limit in place of an immediate check.
  EXPECT_TRUE(server->waitForEndedSessions(1, std::chrono::seconds(10)));
}

TEST_F(LoopbackTransactionsTest, PartsOfOneServerTransaction) {
  connect(owner);
  TQERNTransaction transaction(manager());
  transaction.online = true;
  transaction.start();
  transaction.addItem(new TQERNTransactionUpdate(&owner, "notes", nullptr, valuesChain({{"title", "part one"}})));
  transaction.commit(false);  // the server transaction stays open
  EXPECT_FALSE(transaction.closed);
  // The open server transaction has the id 700, stored under the local transaction id. The second
  // commit looks it up to continue that transaction, and the entry is dropped once commit(true)
  // has ended it.
  EXPECT_EQ(700, owner.state.transactionIds.get(transaction.transactionId));
  // The same object may start again because commit(false) did not close it.
  transaction.start();
  transaction.addItem(new TQERNTransactionUpdate(&owner, "notes", nullptr, valuesChain({{"title", "part two"}})));
  transaction.commit(true);
  const auto transactions = server->dataTransactions();
  ASSERT_EQ(2u, transactions.size());
  EXPECT_TRUE(transactions[0].created);
  EXPECT_FALSE(transactions[0].finish);
  EXPECT_FALSE(transactions[1].created);
  EXPECT_EQ(700, transactions[1].serverId);
  EXPECT_TRUE(transactions[1].finish);
  EXPECT_FALSE(owner.state.transactionIds.contains(transaction.transactionId));
}

TEST_F(LoopbackTransactionsTest, ItemsSentAlone) {
  connect(owner);
  TQERNTransactionUpdate insert(&owner, "notes", nullptr, valuesChain({{"title", "alone"}}));
  // The item is a local object and is read afterwards, so sendItemNow must not take ownership,
  // unlike addItem. The server's answer is written back into the item.
  owner.sendItemNow(&insert);
  EXPECT_EQ("insert:1000", insert.insertText);
  EXPECT_EQ("id=1000", chainText(insert.returnedValues()));
  TQERNTransactionLock lock(&owner, "notes", whereId(1000), 1, 1);
  // A provisional lock id, replaced by the server's 50 when the answer comes. The unlock below
  // still names -2 and yet reaches the server as 50, so the pair has to be remembered between the
  // two sends; it is forgotten after the unlock.
  lock.lockNotification()->lockId = -2;
  owner.sendItemNow(&lock);
  EXPECT_EQ(50, lock.lockNotification()->lockId);
  TQERNTransactionUnLock unlock(&owner, "notes", -2);
  owner.sendItemNow(&unlock);
  const auto requests = server->singleDataRequests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("UNLOCK", requests[2].command);
  EXPECT_EQ(50, requests[2].lockId);
  EXPECT_FALSE(owner.state.rowIds.contains(-2));
}

}  // namespace
}  // namespace vd
