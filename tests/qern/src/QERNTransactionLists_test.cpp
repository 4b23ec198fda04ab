// Transaction lists on their own: the list exchange against scripted server bytes, its stored form, the
// failed copy, and the transaction files that keep offline work whole across a crash.
#include "qern/src/QERNTransactionLists.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "qern/src/QERNInit.h"
#include "qern/src/QERNTransactions.h"
#include "tests/qern/src/MemoryConnector.h"
#include "tests/qern/src/MemoryDatabaseConnector.h"
#include "tests/qern/src/DataLayerTestSupport.h"
#include "tests/qern/src/ItemClasses.h"
#include "tests/qern/src/TestDatabaseOwner.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

using test::valuesChain;
using test::wireWord;
using test::wireParam;
using test::kChainEnd;

namespace fs = std::filesystem;
using test::chainText;
using test::wireString;

using vd::test::readFile;

class TransactionListsTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each test.
  static void SetUpTestSuite() {
    QERNInit("Vendalore");
    test::registerItemClassesOnce();
  }

  // A list of one insert into "notes".
  std::unique_ptr<TQERNCommunicationTransactionList> insertList(bool finish, bool createOnServer,
                                                                std::int32_t localId = 5) {
    // The list takes the items over, so a test reaches the insert through items() afterwards.
    auto items = std::make_unique<TQERNTransactionItemList>();
    items->add(new TQERNTransactionUpdate(&owner, "notes", nullptr, valuesChain({{"title", "t"}})));
    return std::make_unique<TQERNCommunicationTransactionList>(&owner, "", true, finish, createOnServer,
                                                               std::move(items), localId);
  }
  // What the insert of insertList looks like on the wire. It has to change together with the
  // values used there.
  static std::string insertRequest() {
    return wireString("insert") + wireWord(0xFFFF) + wireString("notes") + wireWord(0) + wireParam("title", "t") +
           kChainEnd;
  }

  // Declared before the owner, so the sandbox is set up first and removed last.
  test::TestSandbox sandbox;
  test::TestDatabaseOwner owner;
};

// ---- The exchange ---------------------------------------------------------------------------------------

TEST_F(TransactionListsTest, AListWithoutItemsAndWithoutFinishSendsNothing) {
  TQERNCommunicationTransactionList list(&owner, "", true, false, true, nullptr, 3);
  test::MemoryDatabaseConnector line;
  list.sendOnline(&owner, line);
  EXPECT_TRUE(list.done);
  EXPECT_TRUE(list.sent);
  EXPECT_EQ("", line.output);
}

// The map from local to server transaction ids decides how the exchange opens: an unknown local id
// sends CREATETR, a known one STARTTR with the server's id.
TEST_F(TransactionListsTest, CreatedOrStartedByTheMappingOfTheLocalId) {
  // A new local id: created on the server, whose id is mapped.
  auto created = insertList(false, false);
  // The answer is a byte 1, the server's id 701, the item count, the feedback of each item, and a
  // byte 1 for the close.
  test::MemoryDatabaseConnector first("\x01" + wireWord(701) + wireString("1") + wireString("notes") +
                                      wireString("insert") + wireString("4") + wireParam("id", "1000", 4) + kChainEnd +
                                      "\x01");
  created->sendOnline(&owner, first);
  // The list was built with createOnServer false, yet CREATETR is sent because local id 5 is not
  // mapped. With finish false the exchange closes with STOPTR, so the mapping to 701 has to stay
  // for the next list.
  EXPECT_EQ(wireString("CREATETR") + insertRequest() + wireString("STOPTR") + "\x01", first.output);
  EXPECT_EQ(701, owner.state.transactionIds.get(5));
  EXPECT_EQ(701, created->serverTransactionId);
  EXPECT_TRUE(created->done);
  EXPECT_EQ("_changeid=4, id=1000",
            chainText(static_cast<TQERNTransactionUpdate*>(created->items()[0])->returnedValues()));

  // The mapped local id: the same server transaction goes on, and finishing forgets the mapping.
  auto started = insertList(true, false);
  // No id word this time, because the request already names the transaction; the item count
  // follows the first byte.
  test::MemoryDatabaseConnector second("\x01" + wireString("1") + wireString("notes") + wireString("insert") +
                                       wireString("5") + wireParam("id", "1001", 4) + kChainEnd + "\x01");
  started->sendOnline(&owner, second);
  EXPECT_EQ(wireString("STARTTR") + wireWord(701) + insertRequest() + wireString("FINISHTR") + "\x01", second.output);
  // After FINISHTR the server transaction is over, so a later list with local id 5 must not
  // continue it.
  EXPECT_FALSE(owner.state.transactionIds.contains(5));

  // Asked to create one for a local id that is already mapped: refused before anything is sent.
  owner.state.transactionIds.set(6, 702);
  auto again = insertList(true, true, 6);
  test::MemoryDatabaseConnector third;
  try {
    again->sendOnline(&owner, third);
    FAIL() << "a mapped local id cannot be created again";
  } catch (const QERNException& e) {
    EXPECT_STREQ("QERN: Transaction with local ID 6 already exists!", e.what());
  }
  // The check comes before the first write, so the line is still usable for another request.
  EXPECT_EQ("", third.output);
}

TEST_F(TransactionListsTest, RefusalReadsEveryItemsFeedbackThenRaisesTheServersText) {
  auto list = insertList(true, true);
  // A refused answer opens with kChainEnd where an accepted one has a byte 1. The error text, the
  // item count and the refused feedback of each item follow.
  test::MemoryDatabaseConnector line(kChainEnd + wireString("7:Record is locked") + wireString("1") +
                                     wireString("notes") + "\x01" + wireParam("title", "theirs") + kChainEnd);
  try {
    list->sendOnline(&owner, line);
    FAIL() << "a refusal must raise";
  } catch (const QERNServerException& e) {
    EXPECT_STREQ("Record is locked", e.what());
  }
  // A refused list still counts as sent, because the server has answered it, but not as done. The
  // sent flag also decides what happens to the list's file on release.
  EXPECT_TRUE(list->sent);
  EXPECT_FALSE(list->done);
  EXPECT_EQ(1, list->answeredCount);
  EXPECT_EQ("title=theirs", chainText(static_cast<TQERNTransactionUpdate*>(list->items()[0])->oldValues()));
  // The feedback is read to its end before the exception is raised, so nothing is left for the
  // next request on this line.
  EXPECT_FALSE(line.hasIncomingData());
}

// Feedback is matched to items by position, so a different count makes the pairing impossible,
// whether the list was accepted or refused.
TEST_F(TransactionListsTest, FeedbackForADifferentNumberOfItemsRaises) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "accepted");
    // Each round has its own local id, because a list that asks for creation is refused when its
    // id is already mapped.
    auto list = insertList(true, true, refused ? 7 : 8);
    test::MemoryDatabaseConnector line(refused ? kChainEnd + wireString("1:no") + wireString("2")
                                               : "\x01" + wireWord(701) + wireString("2"));
    try {
      list->sendOnline(&owner, line);
      // Caught separately and first, so that the refusal "1:no" cannot pass for the count error
      // expected below.
      FAIL() << "a count that differs must raise";
    } catch (const QERNServerException&) {
      FAIL() << "not the server's refusal";
    } catch (const QERNException& e) {
      EXPECT_STREQ("QERN: Incorrect count of items from the transaction. We have 1 and server 2", e.what());
    }
    // The list stays unsent, in contrast to a proper refusal.
    EXPECT_FALSE(list->sent);
  }
}

// One item gives a total of 3; the total is reported in a single call.
TEST_F(TransactionListsTest, ProgressCountsThreeStepsAnItem) {
  auto list = insertList(true, true);
  test::MemoryDatabaseConnector line("\x01" + wireWord(701) + wireString("1") + wireString("notes") +
                                     wireString("insert") + wireString("4") + wireParam("id", "1000", 4) + kChainEnd +
                                     "\x01");
  list->sendOnline(&owner, line);
  EXPECT_EQ((std::vector<std::string>{"progress 3"}), owner.callsStartingWith("progress"));
}

// ---- Stored form and failed copies ----------------------------------------------------------------------

TEST_F(TransactionListsTest, StoredListKeepsItsFileOnlyWhileItExists) {
  const fs::path query = getTransactionFolder(nullptr, TQERNTransactionFolder::query);
  fs::create_directories(query);
  // The unnamed stream is closed at the end of the statement, so the file exists before the list
  // is stored.
  std::ofstream(query / "kept.vdtr") << "x";
  TQERNCommunicationTransactionList list(&owner, (query / "kept.vdtr").string(), false, true, false, nullptr, 12);
  const std::string stored = list.storeToString();
  EXPECT_EQ(wireString("12") + "\x05\x01" + wireString("kept.vdtr"), stored);

  std::unique_ptr<TQERNCommunicationTransactionList> back(
      TQERNCommunicationItem::createFromStorage<TQERNCommunicationTransactionList>(&owner, stored, -1, 4));
  EXPECT_EQ(12, back->localTransactionId);
  EXPECT_FALSE(back->createOnServer);
  EXPECT_TRUE(back->finish);
  EXPECT_EQ((query / "kept.vdtr").string(), back->fileName);

  fs::remove(query / "kept.vdtr");
  // The same stored text now gives an empty name, because the check is made when the data is read
  // and not when it was stored.
  std::unique_ptr<TQERNCommunicationTransactionList> gone(
      TQERNCommunicationItem::createFromStorage<TQERNCommunicationTransactionList>(&owner, stored, -1, 4));
  EXPECT_EQ("", gone->fileName);
  // Stored data that ends before the name, and a name that would leave the folder.
  std::unique_ptr<TQERNCommunicationTransactionList> shortData(
      TQERNCommunicationItem::createFromStorage<TQERNCommunicationTransactionList>(&owner, wireString("3") + "\x01\x05",
                                                                                   -1, 4));
  // The flags in front of the missing name are still read.
  EXPECT_TRUE(shortData->createOnServer);
  EXPECT_EQ("", shortData->fileName);
  std::unique_ptr<TQERNCommunicationTransactionList> climbing(TQERNCommunicationItem::createFromStorage<
      TQERNCommunicationTransactionList>(&owner, wireString("3") + "\x01\x05" + wireString("../../x"), -1, 4));
  EXPECT_EQ("", climbing->fileName);
}

TEST_F(TransactionListsTest, FailedCopiesNeverReplaceEachOther) {
  auto list = insertList(true, true);
  list->online = false;
  // Writes the file and puts its path into fileName, which was empty until now; the copies are
  // made from that file.
  saveTransactionFile(*list);
  // The first copy keeps the file's own name in the failed folder. The second finds that name
  // taken and gets a part ending in "-" in front of it, so the first remains.
  const std::string first = list->saveFailedCopy();
  const std::string second = list->saveFailedCopy();
  const fs::path failed = getTransactionFolder(nullptr, TQERNTransactionFolder::failed);
  EXPECT_EQ(failed / fs::path(list->fileName).filename(), fs::path(first));
  EXPECT_NE(first, second);
  EXPECT_EQ(failed, fs::path(second).parent_path());
  EXPECT_NE(std::string::npos,
            fs::path(second).filename().string().find("-" + fs::path(list->fileName).filename().string()));
  EXPECT_EQ(readFile(list->fileName), readFile(second));
}

// Releasing a list decides the fate of its file: unsent work must survive for a later attempt, and
// sent work must not be sent again.
TEST_F(TransactionListsTest, AnUnsentListKeepsItsFileAndASentOneDeletesIt) {
  std::string fileName;
  {
    auto list = insertList(true, true);
    saveTransactionFile(*list);
    // Copied because the list is gone when the file is checked.
    fileName = list->fileName;
    EXPECT_FALSE(list->isValid());  // released unsent: counted and reported
    EXPECT_EQ(1, list->feedbackCount);
  }
  EXPECT_TRUE(fs::exists(fileName));
  {
    auto list = loadTransactionFile(&owner, fileName);
    // Sets by hand what an answered exchange would set; the file is deleted when the list is
    // released at the end of this block.
    list->sent = true;
  }
  EXPECT_FALSE(fs::exists(fileName));
}

// ---- Transaction files ----------------------------------------------------------------------------------

TEST_F(TransactionListsTest, TransactionFileReadsBackWhole) {
  auto items = std::make_unique<TQERNTransactionItemList>();
  items->add(new TQERNTransactionUpdate(&owner, "notes", new TWhereItem("id", nullptr, std::int64_t{5}, "="),
                                        valuesChain({{"title", "x"}}), valuesChain({{"title", "old"}})));
  items->add(new TQERNTransactionLock(&owner, "notes", new TWhereItem("id", nullptr, std::int64_t{5}, "="), 1, 2));
  // The list starts without a file name; saving gives it one, which the checks below use.
  TQERNCommunicationTransactionList list(&owner, "", false, true, true, std::move(items), 9);
  saveTransactionFile(list);
  ASSERT_EQ(std::vector<fs::path>{list.fileName}, listTransactionFiles(nullptr));

  auto back = loadTransactionFile(&owner, list.fileName);
  EXPECT_EQ(9, back->localTransactionId);
  EXPECT_TRUE(back->finish);
  EXPECT_TRUE(back->createOnServer);
  EXPECT_EQ(list.fileName, back->fileName);
  ASSERT_EQ(2u, back->items().size());
  // The cast gives null if the item came back as another class, so this also checks that each item
  // is restored as what it was.
  auto* update = dynamic_cast<TQERNTransactionUpdate*>(back->items()[0]);
  ASSERT_NE(nullptr, update);
  EXPECT_EQ("id = 5", chainText(update->whereChain()));
  EXPECT_EQ("title=old", chainText(update->oldValues()));
  // The items of a loaded list must point to that list, not to the one that was saved.
  EXPECT_EQ(back.get(), update->transactionList());
  auto* lock = dynamic_cast<TQERNTransactionLock*>(back->items()[1]);
  ASSERT_NE(nullptr, lock);
  EXPECT_EQ("id = 5", chainText(lock->lockNotification()->whereChain()));
}

TEST_F(TransactionListsTest, ADamagedFileIsRefusedNotReadInPart) {
  auto list = insertList(true, true);
  saveTransactionFile(*list);
  const std::string whole = readFile(list->fileName);
  // The cuts are an empty file, a piece of 5 bytes, half the file, and a file that lacks just its
  // last byte. Even the last must throw, since a shortened transaction could pass for a smaller
  // one.
  for (const std::size_t keep : {std::size_t{0}, std::size_t{5}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(keep);
    const fs::path cut = fs::path(list->fileName).parent_path() / "cut.vdtr";
    std::ofstream(cut, std::ios::binary) << whole.substr(0, keep);
    EXPECT_THROW(loadTransactionFile(&owner, cut), QERNException);
    fs::remove(cut);
  }
  // Marks the list as sent so that its release deletes the file and does not count as lost work.
  list->sent = true;
}

// A table object that ends the process the moment it is asked to apply a change: a crash in the middle of
// committing a transaction.
class CrashingTable : public test::RecordingTable {
 public:
  // SIGKILL cannot be caught, so no destructor runs and no buffer is flushed, as in a real crash.
  void applyChange(TChainItem*, TChainItem*, TQERNAction, TChainItem*) override { ::kill(::getpid(), SIGKILL); }
};

// The child process commits one transaction and dies inside the second; the parent then reads what
// is left on disk.
TEST_F(TransactionListsTest, ACrashBetweenTwoTransactionsLeavesTheFirstWhole) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child works with an owner of its own, while the fixture's owner stays for the parent to
    // load the file with.
    test::TestDatabaseOwner childOwner;
    {
      TQERNTransaction first(childOwner.state.transactionManager);
      first.start();
      first.addItem(new TQERNTransactionUpdate(&childOwner, "notes", nullptr, valuesChain({{"title", "first"}})));
      first.addItem(new TQERNTransactionUpdate(&childOwner, "notes", nullptr, valuesChain({{"title", "second"}})));
      first.commit(true);
    }
    // Put in place after the first commit and for "tasks" only, so the changes to "notes" go
    // through a normal table.
    childOwner.tables["tasks"] = std::make_unique<CrashingTable>();
    TQERNTransaction second(childOwner.state.transactionManager);
    second.start();
    second.addItem(new TQERNTransactionUpdate(&childOwner, "tasks", nullptr, valuesChain({{"title", "never"}})));
    // The process ends in here, when the change is applied to the table.
    second.commit(true);
    ::_exit(3);  // not reached
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  // Fails if the child left by itself, for example with the code 3 below its last commit.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGKILL, WTERMSIG(status));

  // A temporary file of a write that a crash cut short is never taken for a transaction.
  const fs::path query = getTransactionFolder(nullptr, TQERNTransactionFolder::query);
  std::ofstream(query / ".00000000000000000009-2.vdtr.1234ABCD.tmp", std::ios::binary) << "QERN";
  const std::vector<fs::path> files = listTransactionFiles(nullptr);
  // One file is listed, that of the first transaction. The second was killed while being applied
  // and has left none that is listed.
  ASSERT_EQ(1u, files.size());
  auto list = loadTransactionFile(&owner, files[0]);
  // Both changes must be there: a file with one of them would be half a transaction.
  ASSERT_EQ(2u, list->items().size());
  EXPECT_EQ("title=first", chainText(static_cast<TQERNTransactionUpdate*>(list->items()[0])->valuesChain()));
  EXPECT_EQ("title=second", chainText(static_cast<TQERNTransactionUpdate*>(list->items()[1])->valuesChain()));
  EXPECT_TRUE(list->finish);
}

TEST_F(TransactionListsTest, FilesComeBackInTheOrderTheyWereWritten) {
  std::vector<std::string> written;
  for (int i = 0; i < 5; ++i) {
    // Each list is released unsent at the end of its round, so its file stays on disk for the
    // listing.
    auto list = insertList(true, true, 20 + i);
    saveTransactionFile(*list);
    written.push_back(list->fileName);
  }
  std::vector<std::string> listed;
  for (const fs::path& file : listTransactionFiles(nullptr)) listed.push_back(file.string());
  // Compares the whole sequence and not just the set, because later transactions may build on
  // earlier ones and have to be sent after them.
  EXPECT_EQ(written, listed);
}

}  // namespace
}  // namespace vd
