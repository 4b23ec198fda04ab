// Record changes, locks and unlocks: their wire requests (16-bit ids refused when they do not fit), the
// feedback they read, their stored form, and their steps on the owner's local cache.
#include "qern/src/QERNTransactionItems.h"

#include <gtest/gtest.h>

#include <string>

#include "qern/src/QERNGarbageCollection.h"
#include "qern/src/QERNLog.h"
#include "qern/src/QERNDatabaseOwner.h"
#include "tests/qern/src/HexText.h"
#include "tests/qern/src/MemoryConnector.h"
#include "tests/qern/src/MemoryDatabaseConnector.h"
#include "tests/qern/src/DataLayerTestSupport.h"
#include "tests/qern/src/TestDatabaseOwner.h"

namespace vd {
namespace {

using test::valuesChain;
using test::whereId;
using test::wireWord;
using test::wireParam;
using test::wireWhere;
using test::kChainEnd;

using test::chainText;
using test::wireString;

class TransactionItemsTest : public ::testing::Test {
 protected:
  // Strict mode is set through a free function and not on the owner, so a value left on would
  // reach the tests that follow.
  void TearDown() override { setQERNStrictMode(false); }

  // Writes the item into memory, so a request can be compared byte by byte without a server. An id
  // that does not fit makes writeRequest throw through here.
  std::string requestOf(TQERNTransactionItem& item) {
    TQERNStringConnector connector;
    item.writeRequest(connector);
    return connector.getDataString();
  }

  test::TestDatabaseOwner owner;
};

// ---- Requests -------------------------------------------------------------------------------------------

TEST_F(TransactionItemsTest, ChangeRequestsOnTheWire) {
  struct Case {
    const char* what;
    TChainItem* where;
    TChainItem* values;
    std::string expected;
  } cases[] = {
      {"insert: values only", nullptr, valuesChain({{"title", "Hi"}}),
       wireString("insert") + wireWord(0xFFFF) + wireString("notes") + wireWord(0) + wireParam("title", "Hi") +
           kChainEnd},
      {"update: values, then where", whereId(5), valuesChain({{"title", "Ho"}}),
       wireString("update") + wireWord(0xFFFF) + wireString("notes") + wireWord(0) + wireParam("title", "Ho") +
           kChainEnd + wireWhere("id", "5", 4) + kChainEnd},
      {"delete: where only", whereId(5), nullptr,
       wireString("delete") + wireWord(0xFFFF) + wireString("notes") + wireWord(0) + wireWhere("id", "5", 4) +
           kChainEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The chains of the table above are handed to the change and not freed by the test, so each
    // can be used for one change.
    TQERNTransactionUpdate update(&owner, "notes", c.where, c.values);
    // Compared as hex because the words hold bytes that do not print, and a failure must stay
    // readable.
    EXPECT_EQ(test::hexText(c.expected), test::hexText(requestOf(update)));
  }
}

// Both numbers travel as 16-bit words. Since 0xFFFF stands for "no request number", 65534 is the
// largest request number that can be sent; a row id of 65536 is refused too.
TEST_F(TransactionItemsTest, SixteenBitIdsMustFit) {
  // Gives the local row id -3 the server id 42 for the third case. The -1 of the first case has no
  // entry and travels as 0.
  owner.state.rowIds.set(-3, 42);
  struct Case {
    std::int32_t requestNumber;
    std::int32_t localRowId;
    std::string expectedWords;  // request number and row id as sent; empty: refused
  } cases[] = {
      {-1, -1, wireWord(0xFFFF) + wireWord(0)},  // none, and a negative row id travels as 0
      {7, 65534, wireWord(7) + wireWord(65534)},  // the largest that fits
      {7, -3, wireWord(7) + wireWord(42)},        // a negative row id goes through the row map
      {65535, 0, ""},                     // would read as "none"
      {70000, 0, ""},                     // a 32-bit value is never cut
      {1, 65536, ""},
      {-2, 0, ""},
  };
  // The request number begins right after the action text, which is "insert" in each case because
  // the changes have values and no where chain.
  const std::size_t start = wireString("insert").size();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.requestNumber) + " / " + std::to_string(c.localRowId));
    TQERNTransactionUpdate update(&owner, "t", nullptr, valuesChain({{"a", "b"}}));
    update.requestNumber = c.requestNumber;
    update.localRowId = c.localRowId;
    // An empty expectation means the request must not be written at all; a shortened number would
    // address another row or request.
    if (c.expectedWords.empty()) {
      EXPECT_THROW(requestOf(update), QERNException);
      continue;
    }
    const std::string request = requestOf(update);
    // Joins two pieces of two bytes: the request number at start, and the row id, which lies
    // behind the number and the table name "t".
    EXPECT_EQ(c.expectedWords, request.substr(start, 2) + request.substr(start + 2 + wireString("t").size(), 2));
  }
}

// A lock sends its two numbers as words around the table name. An unlock sends the lock id alone,
// and a local negative id has to be mapped first: -4 goes out as 77.
TEST_F(TransactionItemsTest, LockAndUnlockRequests) {
  TQERNTransactionLock lock(&owner, "notes", whereId(9), 3, 0x1234);
  EXPECT_EQ(test::hexText(wireString("LOCK") + wireWord(3) + wireString("notes") + wireWord(0x1234) +
                          wireWhere("id", "9", 4) + kChainEnd),
            test::hexText(requestOf(lock)));

  owner.state.rowIds.set(-4, 77);
  TQERNTransactionUnLock mapped(&owner, "notes", -4);
  EXPECT_EQ(wireString("UNLOCK") + wireString("notes") + wireWord(77), requestOf(mapped));
  // Without a map entry the unlock is refused. This differs from the row id of a change, where an
  // unmapped -1 is sent as 0.
  TQERNTransactionUnLock unmapped(&owner, "notes", -5);
  EXPECT_THROW(requestOf(unmapped), QERNException);
  // 100000 is above the 16-bit range, so it is refused and not cut to a word.
  TQERNTransactionUnLock tooLarge(&owner, "notes", 100000);
  EXPECT_THROW(requestOf(tooLarge), QERNException);
}

// ---- Feedback -------------------------------------------------------------------------------------------

TEST_F(TransactionItemsTest, AcceptedFeedbackPutsTheChangeIdFirst) {
  TQERNTransactionUpdate update(&owner, "notes", whereId(5), valuesChain({{"title", "x"}}));
  TQERNStringConnector feedback(wireString("notes") + wireString("update") + wireString("17") + kChainEnd +
                                wireParam("modified", "today") + kChainEnd);
  update.readAcceptedFeedback(feedback, nullptr);
  EXPECT_EQ(17, update.changeId);
  // The change id is a field of its own in the feedback and is put in front of the values as
  // _changeid.
  EXPECT_EQ("_changeid=17, modified=today", chainText(update.returnedValues()));
  EXPECT_EQ(nullptr, update.returnedWhere());

  // A change id of -1 makes the change drop the values the server sent with it.
  TQERNTransactionUpdate dropped(&owner, "notes", whereId(5), valuesChain({{"title", "x"}}));
  TQERNStringConnector minusOne(wireString("notes") + wireString("") + wireString("-1") + kChainEnd +
                                wireParam("a", "b") + kChainEnd);
  dropped.readAcceptedFeedback(minusOne, nullptr);
  EXPECT_EQ(nullptr, dropped.returnedValues());

  TQERNTransactionUpdate other(&owner, "notes", whereId(5), valuesChain({{"title", "x"}}));
  // The table name comes first and is checked against the change's own. A mismatch means that the
  // feedback belongs to another item, so reading on would give this change foreign values.
  TQERNStringConnector wrongTable(wireString("tasks") + wireString("") + wireString("1") + kChainEnd + kChainEnd);
  try {
    other.readAcceptedFeedback(wrongTable, nullptr);
    FAIL() << "another table's feedback must raise";
  } catch (const QERNException& e) {
    EXPECT_STREQ("QERN: Transaction feedback is out of synchronization. Received table tasks, but it should be notes",
                 e.what());
  }
}

// Refused feedback is the table, a byte that tells whether values follow, and the values. What
// becomes of them depends on how the change was applied.
TEST_F(TransactionItemsTest, RefusedFeedbackGivesTheServersValues) {
  const std::string current =
      wireString("notes") + "\x01" + wireParam("title", "server") + wireParam("owner", "anna") + kChainEnd;
  // Applied offline: the server's values become the old values.
  TQERNTransactionUpdate offline(&owner, "notes", whereId(5), valuesChain({{"title", "mine"}}),
                                 valuesChain({{"title", "old"}}));
  TQERNStringConnector first(current);
  // The whole chain replaces the old values, including owner, which they did not hold before.
  offline.readRejectedFeedback(first, nullptr);
  EXPECT_EQ("title=server, owner=anna", chainText(offline.oldValues()));
  EXPECT_TRUE(offline.valuesReceived);
  // Applied online: only what differs from the old values.
  TQERNTransactionUpdate online(&owner, "notes", whereId(5), valuesChain({{"title", "mine"}}),
                                valuesChain({{"title", "server"}, {"owner", "bob"}}));
  online.markOnline();
  TQERNStringConnector second(current);
  // The title is "server" on both sides and drops out; owner was "bob" and is "anna" on the
  // server, so it alone remains.
  online.readRejectedFeedback(second, nullptr);
  EXPECT_EQ("owner=anna", chainText(online.oldValues()));
  // No values: nothing changes.
  TQERNTransactionUpdate none(&owner, "notes", whereId(5), valuesChain({{"title", "mine"}}),
                              valuesChain({{"title", "old"}}));
  // The byte is built with an explicit length because a "\0" literal would end at once and add
  // nothing to the string.
  TQERNStringConnector third(wireString("notes") + std::string(1, '\0'));
  none.readRejectedFeedback(third, nullptr);
  EXPECT_EQ("title=old", chainText(none.oldValues()));
  EXPECT_FALSE(none.valuesReceived);
}

// The answer to a change sent alone has no table name: a byte 1, the change id, the values and the
// insert text. With change id -1 the returned id 1001 is dropped, but the insert text is still
// kept.
TEST_F(TransactionItemsTest, UpdateSentAloneWithChangeIdMinusOneKeepsNoValues) {
  TQERNTransactionUpdate insert(&owner, "notes", nullptr, valuesChain({{"title", "x"}}));
  test::MemoryDatabaseConnector answer("\x01" + wireString("-1") + wireParam("id", "1001", 4) + kChainEnd +
                                       wireString("insert:1001"));
  insert.sendOnline(&owner, answer);
  // Sending writes the same bytes as writeRequest, and the change can still be written again
  // afterwards.
  EXPECT_EQ(requestOf(insert), answer.output);
  EXPECT_EQ(-1, insert.changeId);
  EXPECT_EQ(nullptr, insert.returnedValues());
  EXPECT_EQ("insert:1001", insert.insertText);
}

// A byte 0 opens a refusal. The error text follows, then the same feedback that
// readRejectedFeedback reads.
TEST_F(TransactionItemsTest, UpdateRefusedAloneReadsTheServersValuesFirst) {
  TQERNTransactionUpdate update(&owner, "notes", whereId(5), valuesChain({{"title", "mine"}}),
                                valuesChain({{"title", "old"}}));
  test::MemoryDatabaseConnector answer(std::string(1, '\0') + wireString("7:Record is locked") + wireString("notes") +
                                       "\x01" + wireParam("title", "theirs") + kChainEnd);
  try {
    update.sendOnline(&owner, answer);
    FAIL() << "a refusal must raise";
  } catch (const QERNServerException& e) {
    // The number and colon in front of the text, "7:", are not part of the message.
    EXPECT_STREQ("Record is locked", e.what());
  }
  // The server's values must be read before the exception leaves. Otherwise their bytes would stay
  // on the line and be taken for the start of the next answer.
  EXPECT_EQ("title=theirs", chainText(update.oldValues()));
  EXPECT_FALSE(answer.hasIncomingData());
}

// ---- Storage --------------------------------------------------------------------------------------------

TEST_F(TransactionItemsTest, StoredUpdateReadsBackWithItsAction) {
  TQERNTransactionUpdate update(&owner, "notes", whereId(5), valuesChain({{"title", "x"}}),
                                valuesChain({{"title", "old"}}));
  update.insertText = "kept";
  // The row id and request number are set to show that they are not stored: both are -1 in the
  // item read back.
  update.localRowId = 12;
  update.requestNumber = 3;
  const std::string stored = update.storeToString();
  EXPECT_EQ(wireString("notes") + wireWhere("id", "5", 4) + kChainEnd + wireParam("title", "x") + kChainEnd +
                wireParam("title", "old") + kChainEnd + wireString("kept"),
            stored);
  // The last two arguments become listStorageId and storageId; they come from the caller and are
  // not in the stored text.
  std::unique_ptr<TQERNTransactionUpdate> back(
      TQERNCommunicationItem::createFromStorage<TQERNTransactionUpdate>(&owner, stored, 4, 9));
  EXPECT_EQ(qaUpdate, back->action);
  EXPECT_EQ("id = 5", chainText(back->whereChain()));
  EXPECT_EQ("title=x", chainText(back->valuesChain()));
  EXPECT_EQ("title=old", chainText(back->oldValues()));
  EXPECT_EQ("kept", back->insertText);
  EXPECT_EQ(-1, back->localRowId);
  EXPECT_EQ(-1, back->requestNumber);
  EXPECT_EQ(4, back->listStorageId);
  EXPECT_EQ(9, back->storageId);
  // The item number is taken from the object itself, so the expected name does not depend on how
  // many items were made before.
  EXPECT_EQ("(" + std::to_string(back->itemId) + ") UPDATE notes title=x WHERE id = 5", back->getItemName());
}

// The presence of the two chains fixes the action: values alone insert, both update, a where alone
// deletes, and neither gives qaNone.
TEST_F(TransactionItemsTest, ActionFollowsTheChains) {
  EXPECT_EQ(qaInsert, TQERNTransactionUpdate(&owner, "t", nullptr, valuesChain({{"a", "1"}})).action);
  EXPECT_EQ(qaUpdate, TQERNTransactionUpdate(&owner, "t", whereId(1), valuesChain({{"a", "1"}})).action);
  EXPECT_EQ(qaDelete, TQERNTransactionUpdate(&owner, "t", whereId(1), nullptr).action);
  EXPECT_EQ(qaNone, TQERNTransactionUpdate(&owner, "t", nullptr, nullptr).action);
}

// ---- Local cache ----------------------------------------------------------------------------------------

TEST_F(TransactionItemsTest, ApplyAndRevertOnTheTableObject) {
  test::RecordingTable& table = owner.table("notes");
  TQERNTransactionUpdate update(&owner, "notes", whereId(5), valuesChain({{"title", "new"}}),
                                valuesChain({{"title", "old"}}));
  // Applying goes to the table object with the where chain as given. Reverting finds the row by
  // the values just written, so it looks for title = new and not for id = 5.
  update.applyLocal(&owner);
  update.revertLocal(&owner);
  TQERNTransactionUpdate insert(&owner, "notes", nullptr, valuesChain({{"id", "-1"}, {"title", "t"}}));
  // Undoing an insert finds the row by the inserted values and gives no new ones, so the values
  // print as "-".
  insert.revertLocal(&owner);
  TQERNTransactionUpdate remove(&owner, "notes", whereId(5), nullptr, valuesChain({{"title", "old"}}));
  // Undoing a delete has no row to find: the where is "-" and the old values become the values.
  remove.revertLocal(&owner);
  EXPECT_EQ((std::vector<std::string>{
                "apply 2 where id = 5 values title=new old title=old",
                "row notes where title = new values title=new old title=old extra title=old",
                "row notes where title = t, id = -1 values - old title = t, id = -1 extra -",
                "row notes where - values title=old old - extra title=old",
            }),
            table.calls);
  // Just the applied update records a change at the owner; the three reverts add none.
  EXPECT_EQ((std::vector<std::string>{"record notes 1 0 old title=old values title=new where id = 5"}),
            owner.callsStartingWith("record"));
}

// The client gives a new record a negative id, here -1, and a later item of the transaction may
// already refer to it. When the server answers with 1001, both the insert and the later update
// must take the new id, or the update would name a record the server does not know.
TEST_F(TransactionItemsTest, ServerIdsReachLaterItemsOfTheSameTransaction) {
  test::RecordingTable& table = owner.table("notes");
  // The insert learns about the later update through this shared list, so both have to be added
  // before the server values are applied.
  TQERNTransactionItemList items;
  auto* insert = new TQERNTransactionUpdate(&owner, "notes", nullptr, valuesChain({{"id", "-1"}, {"title", "t"}}));
  auto* update = new TQERNTransactionUpdate(&owner, "notes", whereId(-1), valuesChain({{"title", "u"}}));
  items.add(insert);
  items.add(update);
  TQERNStringConnector insertFeedback(wireString("notes") + wireString("insert") + wireString("8") +
                                      wireParam("id", "1001", 4) + kChainEnd);
  insert->readAcceptedFeedback(insertFeedback, nullptr);
  TQERNStringConnector updateFeedback(wireString("notes") + wireString("update") + wireString("9") + kChainEnd +
                                      kChainEnd);
  update->readAcceptedFeedback(updateFeedback, nullptr);
  // Must come before the update's own call: it rewrites the update's where from id = -1 to id =
  // 1001, which is what that call then reports.
  insert->applyServerValues(&owner);
  update->applyServerValues(&owner);

  // The where keeps the id the cache still has, and reindexValue the one it becomes, so the cached
  // record can be found and renumbered.
  EXPECT_EQ("id = -1", chainText(insert->reindexWhere()));
  EXPECT_EQ("id=1001", chainText(insert->reindexValue()));
  // The new id takes the place of -1 in the chain, while _changeid was not there before and is
  // added at the end.
  EXPECT_EQ("id=1001, title=t, _changeid=8", chainText(insert->valuesChain()));
  EXPECT_EQ("id = 1001", chainText(update->whereChain()));
  // Reported with the values as they were before the server's id replaced -1.
  EXPECT_EQ((std::vector<std::string>{"inserted notes id=-1, title=t"}), owner.callsStartingWith("inserted"));
  EXPECT_EQ((std::vector<std::string>{"update record notes where id = -1 values _changeid=8, id=1001",
                                      "update record notes where id = 1001 values _changeid=9"}),
            owner.callsStartingWith("update record"));
  ASSERT_EQ(2u, table.calls.size());
  EXPECT_EQ(
      "row notes where id = -1 values id=1001, title=t, _changeid=8 old id=-1, title=t extra _changeid=8, id=1001",
      table.calls[0]);
}

// Acceptance reads the record back by its where plus the new change id and compares that with the
// change id in the cache.
TEST_F(TransactionItemsTest, AnUpdateAcceptedAloneReadsItsRecordBack) {
  TQERNTransactionUpdate update(&owner, "documents", whereId(5), valuesChain({{"title", "x"}}));
  // Set by hand in place of feedback. The owner's record has change id 6, so the two differ.
  update.changeId = 7;
  owner.record = valuesChain({{"id", "5"}, {"_changeid", "6"}});
  update.onAccepted(&owner);
  EXPECT_EQ("id = 5, _changeid = 7", chainText(update.reindexWhere()));
  EXPECT_EQ((std::vector<std::string>{"read documents where id = 5, _changeid = 7 with _changeid=7"}),
            owner.callsStartingWith("read"));
  // The cache's change id differs, so the record is applied again.
  EXPECT_EQ((std::vector<std::string>{"prepare 2 documents values id=5, _changeid=6 where id = 5, _changeid = 7"}),
            owner.callsStartingWith("prepare"));
  EXPECT_EQ(1u, owner.callsStartingWith("change").size());
  try {
    update.onAccepted(&owner);
    FAIL() << "a second acceptance must raise";
  } catch (const QERNException& e) {
    EXPECT_STREQ("QERN: Internal error with update: reindexWhere exists!", e.what());
  }
  // The record chain belongs to the test, which frees it and clears the pointer so that the next
  // read finds no record.
  freeChain(owner.record);
  owner.record = nullptr;

  // A document record inserted without a size: its file is queued for upload.
  TQERNTransactionUpdate document(&owner, "documents", nullptr,
                                  valuesChain({{"id", "8"}, {"localname", "/tmp/a.doc"}, {"serverName", "a.doc"}}));
  // No change id was set, so the record is read back with _changeid = -1.
  document.onAccepted(&owner);
  EXPECT_EQ((std::vector<std::string>{"upload /tmp/a.doc a.doc 8"}), owner.callsStartingWith("upload"));
  EXPECT_EQ("read documents where id = 8, _changeid = -1 with -", owner.callsStartingWith("read").back());
}

// Each refusal leaves changes in the owner's update list that bring the old state back: an update
// restores its old values, and a delete puts the record back, with no where.
TEST_F(TransactionItemsTest, RefusalsTellTheOwnerWhatToRestore) {
  owner.revalidate = true;
  TQERNTransactionUpdate update(&owner, "notes", whereId(5), valuesChain({{"title", "new"}}),
                                valuesChain({{"title", "old"}}));
  update.onRejected(&owner);
  // The old id 40 differs from -1, so two changes come out: a key change for id = -1 without
  // values, and then the values id=40 without a where. The insert below has the same id on both
  // sides and gives one change.
  TQERNTransactionUpdate keyChanged(&owner, "notes", nullptr, valuesChain({{"id", "-1"}}), valuesChain({{"id", "40"}}));
  keyChanged.onRejected(&owner);
  TQERNTransactionUpdate insert(&owner, "notes", nullptr, valuesChain({{"id", "-2"}}), valuesChain({{"id", "-2"}}));
  insert.onRejected(&owner);
  TQERNTransactionUpdate remove(&owner, "notes", whereId(5), nullptr, valuesChain({{"title", "old"}}));
  remove.onRejected(&owner);
  // Applied online without values from the server: nothing to restore.
  TQERNTransactionUpdate online(&owner, "notes", whereId(5), valuesChain({{"title", "new"}}),
                                valuesChain({{"title", "old"}}));
  online.markOnline();
  online.onRejected(&owner);

  std::vector<std::string> made;
  for (const auto& change : owner.state.updates) {
    EXPECT_TRUE(change->fromTransaction);
    made.push_back(chainText(change->whereChain()) + " | " + chainText(change->valuesChain()) +
                   (change->keyChange ? " | key" : ""));
  }
  EXPECT_EQ((std::vector<std::string>{"id = 5 | title=old", "id = -1 | - | key", "- | id=40", "id = -2 | id=-2",
                                      "- | title=old"}),
            made);
  // Although several refusals came in, one revalidation is queued.
  EXPECT_EQ((std::vector<std::string>{"queue revalidateId"}), owner.callsStartingWith("queue"));
}

// ---- Locks ----------------------------------------------------------------------------------------------

TEST_F(TransactionItemsTest, LockSentAloneMapsItsLocalId) {
  TQERNTransactionLock lock(&owner, "notes", whereId(9), 1, 2);
  lock.lockNotification()->lockId = -6;
  test::MemoryDatabaseConnector answer("\x01" + wireWord(51));
  lock.sendOnline(&owner, answer);
  EXPECT_EQ(51, lock.lockNotification()->lockId);
  EXPECT_EQ(51, owner.state.rowIds.get(-6));
}

TEST_F(TransactionItemsTest, AppliedLockJoinsTheOwnersListAndARefusalReleasesIt) {
  TQERNLog log("remote");
  owner.state.log = &log;
  test::RecordingTable& table = owner.table("notes");
  TQERNTransactionLock lock(&owner, "notes", whereId(9), 1, 2);
  lock.lockNotification()->lockId = 51;
  // Kept to compare addresses later; after the refusal it is not dereferenced, since the lock may
  // be gone.
  const TQERNLock* notification = lock.lockNotification();
  EXPECT_TRUE(QERNLockRegistry().contains(notification));
  lock.applyLocal(&owner);
  ASSERT_EQ(1u, owner.state.locks.size());
  // The owner's list holds the very object the item made, not a copy, so a refusal can find it
  // again.
  EXPECT_EQ(notification, owner.state.locks[0].get());
  ASSERT_EQ(1, log.count());
  EXPECT_NE(std::string::npos, log.lines()[0].find(" QERNRemote : locking  notes 51 id = 9"));
  // The refusal takes the lock out of the owner's list and the registry and tells the table to
  // release it.
  lock.onRejected(&owner);
  EXPECT_TRUE(owner.state.locks.empty());
  EXPECT_FALSE(QERNLockRegistry().contains(notification));
  EXPECT_EQ((std::vector<std::string>{"release lock notes"}), table.calls);
  // The log is local to this test and is destroyed before the fixture's owner, so the pointer must
  // not stay behind.
  owner.state.log = nullptr;
}

// A lock is found again by its table and where. An unlock has no where, so its lock id has to
// survive storage or the request could not be written.
TEST_F(TransactionItemsTest, StoredLockKeepsTableAndWhere) {
  TQERNTransactionLock lock(&owner, "notes", whereId(9), 1, 2);
  std::unique_ptr<TQERNTransactionLock> back(
      TQERNCommunicationItem::createFromStorage<TQERNTransactionLock>(&owner, lock.storeToString(), -1, 3));
  EXPECT_EQ("notes", back->lockNotification()->tableName);
  EXPECT_EQ("id = 9", chainText(back->lockNotification()->whereChain()));
  EXPECT_FALSE(back->needsErrorReport());

  // An unlock keeps the lock id it must send.
  TQERNTransactionUnLock unlock(&owner, "notes", 51);
  std::unique_ptr<TQERNTransactionUnLock> unlockBack(
      TQERNCommunicationItem::createFromStorage<TQERNTransactionUnLock>(&owner, unlock.storeToString(), -1, 4));
  EXPECT_EQ(51, unlockBack->lockNotification()->lockId);
  EXPECT_EQ(wireString("UNLOCK") + wireString("notes") + wireWord(51), requestOf(*unlockBack));
}

}  // namespace
}  // namespace vd
