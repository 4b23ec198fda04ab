/*
 * Checks how communication items are registered, created, stored, sent, confirmed and freed, with
 * no server or real database object involved. Items get a RecordingOwner that notes what they ask
 * of it, and send through a MemoryDatabaseConnector that holds the server's answer from the start
 * and collects the bytes sent in `output`. Class registration has to run before a class is looked
 * up by name. The item id counter, the registry of live items, strict mode and the store of
 * exception reports outlive a single test, so the tests compare ids relatively, restore the mode
 * and empty the store first.
 */
#include "qern/src/QERNCommunicationItems.h"

#include <gtest/gtest.h>

#include <memory>

#include "lib/common/vdDebugMode.h"
#include "lib/common/vdScriptedQuestions.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNGarbageCollection.h"
#include "qern/src/QERNValues.h"
#include "tests/qern/src/ItemClasses.h"
#include "tests/qern/src/MemoryConnector.h"
#include "tests/qern/src/MemoryDatabaseConnector.h"

namespace vd {
namespace {

using test::MemoryDatabaseConnector;
using test::wireString;

// The client's database object as the items see it: it records what they ask of it.
class RecordingOwner : public TQERNDatabaseOwner {
 public:
  // With `withLock` off the items see an owner that has no lock, a case they must handle too.
  std::recursive_mutex* itemLock() override { return withLock ? &lock : nullptr; }
  // Takes ownership of the raw pointer, so a queued item is freed together with the owner.
  void queueItem(TQERNCommunicationItem* item) override { queued.emplace_back(item); }
  void setTableGeneratedId(const std::string& tableName, std::int32_t newId) override {
    generatedIds.emplace_back(tableName, newId);
  }
  bool hasSyncErrorHandler() override { return withHandler; }
  // The call is recorded before the throw, so a failing handler still leaves its entry.
  void handleSyncError(TQERNCommunicationItem* item, const std::string& text) override {
    syncErrors.emplace_back(item, text);
    if (handlerThrows) throw QERNException("the handler failed");
  }
  TQERNConnectorPool* pool() override { return nullptr; }

  std::recursive_mutex lock;
  bool withLock = true;
  bool withHandler = false;
  bool handlerThrows = false;
  // Declared after `lock` and therefore destroyed before it, so items freed with the owner still
  // find the mutex alive.
  std::vector<std::unique_ptr<TQERNCommunicationItem>> queued;
  std::vector<std::pair<std::string, std::int32_t>> generatedIds;
  std::vector<std::pair<TQERNCommunicationItem*, std::string>> syncErrors;
};

// Sets strict mode for a block and puts the previous value back on every way out, including the
// early return of a failed ASSERT or FAIL, so the setting does not leak into later tests.
class StrictScope {
 public:
  explicit StrictScope(bool on) : previous_(QERNStrictMode()) { setQERNStrictMode(on); }
  ~StrictScope() { setQERNStrictMode(previous_); }

 private:
  bool previous_;
};

// An item that holds sub-items, as a transaction list does.
class ListItem : public TQERNCommunicationItem {
 public:
  using TQERNCommunicationItem::TQERNCommunicationItem;
  std::string itemClassName() const override { return "list"; }
  void sendOnline(TQERNDatabaseOwner*, TQERNConnectorDatabase&) override {}
  // Returns true even for an empty list: that marks an item that holds sub-items, as opposed to
  // one that stands for itself. The pointers are not owned, so tests can put items from the stack
  // in the list.
  bool getSubItems(std::vector<TQERNCommunicationItem*>& items) override {
    items = subItems;
    return true;
  }
  std::vector<TQERNCommunicationItem*> subItems;
};

// Without lines `callStack` stays null instead of becoming an empty list, so the tests also cover
// a report that has no details.
std::unique_ptr<TExceptionStorage> report(std::string text, std::vector<std::string> lines) {
  auto storage = std::make_unique<TExceptionStorage>();
  storage->text = std::move(text);
  if (!lines.empty()) {
    storage->callStack = std::make_unique<TStringList>();
    for (const std::string& line : lines) storage->callStack->Add(line);
  }
  return storage;
}


// ---- Base -----------------------------------------------------------------------------------------------

TEST(QERNCommunicationItemsTest, ClassesAreRegisteredOnceByCommandName) {
  test::registerItemClassesOnce();
  for (const char* name : {"exception", "CancelTransaction", "revalidateId"}) {
    EXPECT_TRUE(findComItemClass(name).has_value()) << name;
  }
  EXPECT_TRUE(findComItemClass("EXCEPTION").has_value()) << "names compare ignoring case";
  EXPECT_FALSE(findComItemClass("unknown").has_value());
  // Handlers are tried in order, so QERNException stands first; behind the general one it could be
  // accepted unnoticed. FAIL() returns from the test and is not caught here.
  try {
    registerComItemClass(comItemClassOf<TQERNCommunicationExceptionItem>());
    FAIL() << "registered twice";
  } catch (const QERNException&) {
    FAIL() << "a plain exception is expected";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Object type exception created");
  }
}

TEST(QERNCommunicationItemsTest, ItemsInMemoryAndFromStorage) {
  test::registerItemClassesOnce();
  RecordingOwner owner;
  // The counter is shared by the whole program, so the ids are checked as steps from its present
  // value: the first item gets before + 1, the rebuilt one before + 2.
  const std::int32_t before = TQERNCommunicationItem::lastItemId();
  TQERNCommunicationRevalidateTableGeneratedId inMemory(&owner, "orders");
  EXPECT_EQ(inMemory.itemId, before + 1);
  EXPECT_EQ(inMemory.storageId, -1);
  EXPECT_EQ(inMemory.listStorageId, -1);
  EXPECT_TRUE(QERNNotificatorRegistry().contains(&inMemory)) << "live items are registered";

  // The stored text holds just the table name. The ids come from the caller: 5 is the list's
  // storage id, 9 the item's own.
  std::unique_ptr<TQERNCommunicationItem> rebuilt(
      findComItemClass("revalidateId")->createFromStorage(&owner, inMemory.storeToString(), 5, 9));
  auto* item = dynamic_cast<TQERNCommunicationRevalidateTableGeneratedId*>(rebuilt.get());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->tableName, "orders");
  EXPECT_EQ(item->storageId, 9);
  EXPECT_EQ(item->listStorageId, 5);
  EXPECT_EQ(item->itemId, before + 2);
  EXPECT_EQ(item->owner, &owner);
  // The smart pointer has to let go first, as freeItem destroys the item and a second delete would
  // follow at the end of the test.
  TQERNCommunicationItem* raw = rebuilt.release();
  TQERNCommunicationItem::freeItem(raw);
  EXPECT_FALSE(QERNNotificatorRegistry().contains(raw));

  ListItem list(&owner);
  list.storageId = 12;
  // The list's storage id is taken over here, so it is set beforehand. Passing null puts -1 back
  // and also drops the pointer to `list`, which is destroyed before `inMemory`.
  inMemory.setTransactionList(&list);
  EXPECT_EQ(inMemory.listStorageId, 12);
  EXPECT_EQ(inMemory.transactionList(), &list);
  inMemory.setTransactionList(nullptr);
  EXPECT_EQ(inMemory.listStorageId, -1);
}

TEST(QERNCommunicationItemsTest, OnlineFlagCannotTurnBackInStrictMode) {
  RecordingOwner owner;
  TQERNCommunicationStopTransaction item(&owner, 3);
  item.setOnline(true);
  {
    StrictScope strict(true);
    try {
      item.setOnline(false);
      FAIL();
    } catch (const QERNException& e) {
      EXPECT_STREQ(e.what(), "QERN: can't revert req. online flag");
    }
    EXPECT_TRUE(item.online);
    // The unchecked setter is the way to clear the flag while strict mode is on.
    item.setOnlineUnchecked(false);
    EXPECT_FALSE(item.online);
  }
  // The scope has ended, so this relies on strict mode being off by default: the same call that
  // threw above now clears the flag.
  item.setOnline(true);
  item.setOnline(false);
  EXPECT_FALSE(item.online);
}

TEST(QERNCommunicationItemsTest, DestroyingRespectsTheSendingCode) {
  // Each rule is checked with and without an owner's lock. An item in a query cannot be freed even
  // outside strict mode, whereas one being sent is refused just in strict mode.
  for (bool withLock : {true, false}) {
    RecordingOwner owner;
    owner.withLock = withLock;
    auto* inQuery = new TQERNCommunicationStopTransaction(&owner);
    inQuery->inQuery = true;
    try {
      TQERNCommunicationItem::freeItem(inQuery);
      FAIL();
    } catch (const QERNException& e) {
      EXPECT_STREQ(e.what(), "QERN: Destroying item in query!");
    }
    // The refused call left the item intact, so clearing the flag is enough for the next freeItem
    // to succeed.
    inQuery->inQuery = false;
    TQERNCommunicationItem::freeItem(inQuery);

    auto* inSend = new TQERNCommunicationStopTransaction(&owner);
    inSend->inSend = true;
    {
      StrictScope strict(true);
      EXPECT_THROW(TQERNCommunicationItem::freeItem(inSend), QERNException);
    }
    // During a send, freeDeferred just sets a mark and the item stays registered; an idle item, as
    // below, is gone when the call returns.
    inSend->freeDeferred();
    EXPECT_TRUE(inSend->freeAfterSend) << "the sending code frees it";
    EXPECT_TRUE(QERNNotificatorRegistry().contains(inSend));
    TQERNCommunicationItem::freeItem(inSend);  // not strict: freed although in send

    auto* idle = new TQERNCommunicationStopTransaction(&owner);
    idle->freeDeferred();
    EXPECT_FALSE(QERNNotificatorRegistry().contains(idle)) << "freed at once";
  }
}

TEST(QERNCommunicationItemsTest, NeedsErrorReportLooksAtUnsentSubItems) {
  RecordingOwner owner;
  ListItem list(&owner);
  EXPECT_FALSE(list.needsErrorReport()) << "an empty list needs none";
  TQERNCommunicationStopTransaction sent(&owner);
  sent.sentOnline = true;
  list.subItems = {&sent};
  EXPECT_FALSE(list.needsErrorReport());
  TQERNCommunicationStopTransaction unsent(&owner);
  // One unsent sub-item is enough: {} and {sent} need no report, {sent, unsent} does.
  list.subItems = {&sent, &unsent};
  EXPECT_TRUE(list.needsErrorReport());
  EXPECT_TRUE(unsent.needsErrorReport()) << "an item without sub-items";
}

TEST(QERNCommunicationItemsTest, SyncErrorsGoToTheOwnersHandlerOrToTheUser) {
  RecordingOwner owner;
  TQERNCommunicationStopTransaction item(&owner);
  item.errorText = "refused";

  owner.withHandler = true;
  item.reportSyncError();
  ASSERT_EQ(owner.syncErrors.size(), 1u);
  EXPECT_EQ(owner.syncErrors[0].first, &item);
  // The second value is not the item's `errorText`, which is "refused" here, so a handler has to
  // read that from the item.
  EXPECT_EQ(owner.syncErrors[0].second, "") << "the base item keeps no failed copy";
  owner.handlerThrows = true;
  EXPECT_NO_THROW(item.reportSyncError()) << "the handler's exception is reported, not passed on";

  owner.withHandler = false;
  auto script = std::make_shared<TScriptedQuestionHandler>();
  script->answerDefault(kQuestionSyncError);
  TQuestionHandlerScope scope(script);
  // Without a handler the same error becomes a question to the user, whose text names the item's
  // class and its `errorText`.
  item.reportSyncError();
  ASSERT_EQ(script->timesAsked(kQuestionSyncError), 1);
  EXPECT_EQ(script->asked()[0].text,
            u"QERN: Error on synchronization of TQERNCommunicationStopTransaction : refused");

  // The script is still in place, so an unwanted question would raise the count to 2.
  ListItem empty(&owner);
  empty.reportSyncError();
  EXPECT_EQ(script->timesAsked(kQuestionSyncError), 1) << "nothing to report";
}

// ---- The simple items -----------------------------------------------------------------------------------

TEST(QERNCommunicationItemsTest, ExceptionReportsTravelAndAreStored) {
  RecordingOwner owner;
  // The two forms differ. `sent` starts with the command name, gives each line as a string of its
  // own and ends with 0xFE. `stored` has no command and joins the lines with CR LF into one
  // string, which is empty when there are none. The end mark cannot be taken for another line,
  // since a string begins with a length up to 253 or with 255.
  struct Case {
    std::vector<std::string> lines;
    std::string sent;
    std::string stored;
  };
  const Case cases[] = {
      {{}, wireString("EXCEPTION") + wireString("boom") + "\xFE", wireString("boom") + std::string(1, '\0')},
      {{"at a", "at b"},
       wireString("EXCEPTION") + wireString("boom") + wireString("at a") + wireString("at b") + "\xFE",
       wireString("boom") + wireString("at a\r\nat b")},
  };
  for (const Case& c : cases) {
    TQERNCommunicationExceptionItem item(&owner, report("boom", c.lines));
    EXPECT_TRUE(item.isQueueable());
    const std::string stored = item.storeToString();
    EXPECT_EQ(stored, c.stored);

    std::unique_ptr<TQERNCommunicationItem> back(
        TQERNCommunicationItem::createFromStorage<TQERNCommunicationExceptionItem>(&owner, stored, -1, 4));
    // This pointer is good until sendOnline, which frees the report, so everything is read from it
    // before that.
    const TExceptionStorage* read = static_cast<TQERNCommunicationExceptionItem*>(back.get())->report();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text, "boom");
    EXPECT_EQ(read->callStack != nullptr ? read->callStack->Count() : 0, static_cast<int>(c.lines.size()));

    MemoryDatabaseConnector connector;
    back->sendOnline(&owner, connector);
    EXPECT_EQ(connector.output, c.sent) << "a rebuilt report is sent as the original would be";
    EXPECT_EQ(static_cast<TQERNCommunicationExceptionItem*>(back.get())->report(), nullptr) << "freed after sending";
    EXPECT_EQ(connector.position, 0u) << "no answer is read";
  }
}

TEST(QERNCommunicationItemsTest, StoredDetailLinesAreKeptToOneString) {
  RecordingOwner owner;
  // Joined by CR LF the lines make 80002 bytes, more than one string may hold. Reading the text
  // back shows that it was cut to the limit and that its length prefix still fits.
  TQERNCommunicationExceptionItem item(&owner, report("t", {std::string(40000, 'a'), std::string(40000, 'b')}));
  TQERNStringConnector connector(item.storeToString());
  EXPECT_EQ(connector.readString(), "t");
  EXPECT_EQ(connector.readString().size(), static_cast<std::size_t>(kQERNMaxStringLength));
}

TEST(QERNCommunicationItemsTest, StoredExceptionReportsAreQueuedAsItems) {
  setDebugMode(false);
  // Each call takes one report out, so the empty loop removes what earlier tests in this process
  // left; otherwise the count of 2 below would be off.
  while (getStoredException() != nullptr) {
  }
  queueExceptionReport("first", nullptr, true);
  queueExceptionReport("second", nullptr, false);
  RecordingOwner owner;
  EXPECT_EQ(queueStoredExceptionReports(owner), 2);
  ASSERT_EQ(owner.queued.size(), 2u);
  const auto* first = dynamic_cast<TQERNCommunicationExceptionItem*>(owner.queued[0].get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->report()->text, "first");
  EXPECT_EQ(first->owner, &owner);
  // The reports have moved to the owner's queue, in the order they were stored, and a second call
  // would not queue them again.
  EXPECT_EQ(storedExceptionCount(), 0);
}

TEST(QERNCommunicationItemsTest, CancellingAServerTransaction) {
  RecordingOwner owner;
  TQERNCommunicationStopTransaction item(&owner, 1234567);
  // A first byte of 1 accepts the command. The transaction id travels as decimal text, not as a
  // binary number.
  MemoryDatabaseConnector connector("\x01");
  item.sendOnline(&owner, connector);
  EXPECT_EQ(connector.output, wireString("CANCELTR") + wireString("1234567"));

  // The zero byte refuses and is followed by the error text. It is built with a count because the
  // literal "\0" would be read as an empty C string and add nothing.
  MemoryDatabaseConnector refused(std::string(1, '\0') + wireString("5:no such transaction"));
  EXPECT_THROW(item.sendOnline(&owner, refused), QERNServerException);
}

TEST(QERNCommunicationItemsTest, RevalidatingAGeneratedId) {
  RecordingOwner owner;
  TQERNCommunicationRevalidateTableGeneratedId item(&owner, "orders");
  EXPECT_TRUE(item.isQueueable());
  MemoryDatabaseConnector connector("\x01" + wireString("70000"));
  // Sending stores the answered id in the item alone; the owner learns of it in onAccepted.
  item.sendOnline(&owner, connector);
  EXPECT_EQ(connector.output, wireString("revalidateId") + wireString("orders"));
  EXPECT_EQ(item.newId, 70000);
  item.onAccepted(&owner);
  ASSERT_EQ(owner.generatedIds.size(), 1u);
  EXPECT_EQ(owner.generatedIds[0], (std::pair<std::string, std::int32_t>("orders", 70000)));
  EXPECT_EQ(item.storeToString(), wireString("orders"));

  // 4294967296 is 2^32, one past what 32 bits hold; cut down to them it would become 0. The
  // server's accepting byte does not prevent the exception.
  MemoryDatabaseConnector tooLarge("\x01" + wireString("4294967296"));
  EXPECT_THROW(item.sendOnline(&owner, tooLarge), QERNException) << "an id that does not fit is refused";
}

}  // namespace
}  // namespace vd
