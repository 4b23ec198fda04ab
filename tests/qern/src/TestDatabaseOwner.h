// A double of the client's database object for the data layer's tests: it queues items in memory, sends
// them on a connector the test gives it (none: offline), records every owner call as a line of text, and
// keeps recording table objects and a local SQLite cache. Transaction files go below the pool's working
// folder, or the sandbox's working folder without a pool.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "qern/src/QERNCommunicationItems.h"
#include "qern/src/QERNDataLayer.h"
#include "qern/src/QERNDatabaseOwner.h"
#include "qern/src/QERNLocalQueries.h"
#include "qern/src/QERNNotifications.h"

namespace vd::test {

// Turns calls on the owner and its tables into plain strings in `calls` vectors, one in the owner
// and one in each recording table, so that a test compares text instead of objects. The helper
// below flattens a chain for these lines and writes "-" for a null one. Items go out by
// sendItemNow at once, or by queueItem and a later processQueue; both ways meet in sendAndTell,
// which sets the item's flags and tells it the outcome. The owner frees what is queued, but not
// what is given to sendItemNow. The public fields are the switches and answers that a test sets
// beforehand.
inline std::string chainText(const TChainItem* chain) {
  return chain != nullptr ? platform::fromWide(getChainDisplayText(chain)) : std::string("-");
}

// A table object that records what it is asked to do.
class RecordingTable : public TQERNTableObject {
 public:
  // The action is written as its number, so an expected line holds the numeric value; without old
  // values it ends in "old -".
  void applyChange(TChainItem* where, TChainItem* values, TQERNAction action, TChainItem* oldValues) override {
    calls.push_back("apply " + std::to_string(action) + " where " + chainText(where) + " values " + chainText(values) +
                    " old " + chainText(oldValues));
  }
  void repointRows(TChainItem* where, TChainItem* value, int mode) override {
    calls.push_back("repoint " + chainText(where) + " to " + chainText(value) + " mode " + std::to_string(mode));
  }
  void rowChange(const std::string& table, TChainItem* where, TChainItem* values, TChainItem* oldValues,
                 TChainItem* extra) override {
    calls.push_back("row " + table + " where " + chainText(where) + " values " + chainText(values) + " old " +
                    chainText(oldValues) + " extra " + chainText(extra));
  }
  // Reads the table name through the pointer, so the lock must not be null; it is not freed here.
  void releaseLock(TQERNLock* lock) override { calls.push_back("release lock " + lock->tableName); }

  std::vector<std::string> calls;
};

class TestDatabaseOwner : public TQERNDatabaseOwner {
 public:
  // The pool is borrowed: it may be null and is not deleted here.
  explicit TestDatabaseOwner(TQERNConnectorPool* pool = nullptr) : pool_(pool) {}
  ~TestDatabaseOwner() override { clearQueue(); }

  // Recursive, so a thread that holds it can take it again. The owner's own methods do not lock
  // it; that is left to the callers.
  std::recursive_mutex* itemLock() override { return &lock_; }
  // Takes over the item, which is freed after processQueue has dealt with it or in clearQueue.
  // Nothing is sent from here.
  void queueItem(TQERNCommunicationItem* item) override {
    calls.push_back("queue " + item->itemClassName());
    queue.push_back(item);
  }
  void setTableGeneratedId(const std::string& table, std::int32_t id) override {
    calls.push_back("generatedId " + table + " " + std::to_string(id));
  }
  bool hasSyncErrorHandler() override { return true; }
  // The bare text is also kept in failedCopies, so a test can check it without the item's class
  // name. The item is not freed here, as processQueue still needs it after reporting.
  void handleSyncError(TQERNCommunicationItem* item, const std::string& text) override {
    calls.push_back("syncError " + item->itemClassName() + " " + text);
    failedCopies.push_back(text);
  }
  TQERNConnectorPool* pool() override { return pool_; }

  TQERNDataLayerState& dataLayerState() override { return state; }
  // Sends the item on the connector, then tells it the outcome; offline the item hears of its refusal and
  // QERNConnectException is raised.
  void sendItemNow(TQERNCommunicationItem* item) override {
    calls.push_back("send " + item->itemClassName());
    if (connector == nullptr) {
      // Same order as a failed send in sendAndTell: first the item hears of it, then the caller
      // gets the exception. The item stays the caller's to free.
      item->onRejected(this);
      throw QERNConnectException("offline");
    }
    sendAndTell(item);
  }
  // Sends the queue in order while a live connector is there; a refused item is reported and dropped, a
  // broken line keeps it and the rest queued.
  void processQueue() override {
    // The front item leaves the queue only after its send, so a nested call from one of its
    // callbacks would send it a second time; processing_ turns such a call away.
    if (connector == nullptr || processing_) return;
    processing_ = true;
    // Checked anew for each item, since a send can lose the connection or a callback can change
    // the connector.
    while (!queue.empty() && connector != nullptr && connector->isConnected()) {
      TQERNCommunicationItem* item = queue.front();
      try {
        sendAndTell(item);
      } catch (const QERNServerException& e) {
        // A refusal does not leave the loop: the item is reported here, then erased, freed and
        // counted below like a sent one.
        item->errorText = e.what();
        item->reportSyncError();
      } catch (const std::exception&) {
        // The line broke: the item stays queued for the next connection.
        break;
      }
      queue.erase(queue.begin());
      TQERNCommunicationItem::freeItem(item);
      ++sentFromQueue;
    }
    processing_ = false;
  }
  bool inDatabaseTransaction() override { return inDatabaseTransaction_; }
  // Only a flag and a line of text: no database is touched, and commit and rollback both clear the
  // flag.
  void startDatabaseTransaction() override {
    calls.push_back("db start");
    inDatabaseTransaction_ = true;
  }
  void finishDatabaseTransaction(bool commit) override {
    calls.push_back(commit ? "db commit" : "db rollback");
    inDatabaseTransaction_ = false;
  }
  bool canFinishDatabaseTransaction() override { return canFinish; }
  bool allowOnlineStart(std::uint8_t argument) override {
    // Recorded before the answer, so a refused start shows up in the calls as well.
    calls.push_back("allow online " + std::to_string(argument));
    return allowOnline;
  }
  bool mayStartOnDestroy() override { return startOnDestroy; }
  void endOnlineWork(bool flag) override { calls.push_back(std::string("end online ") + (flag ? "1" : "0")); }
  void transactionRemoved(TQERNManagedTransaction*) override { calls.push_back("removed"); }
  void reportProgressTotal(int steps) override { calls.push_back("progress " + std::to_string(steps)); }
  std::string keyFieldName(const std::string&, bool) override { return "id"; }
  std::string generatedIdFieldName(const std::string&) override { return "id"; }
  bool needsGeneratedIdRevalidation(const std::string&) override { return revalidate; }
  TQERNTableObject* resolveTableObject(const std::string& table) override {
    // Looks up with find rather than [], so that asking for an unknown table gives null and adds
    // no empty slot. Tables exist once the test has called table() for them.
    auto found = tables.find(table);
    return found != tables.end() ? found->second.get() : nullptr;
  }
  TChainItem* readRecord(const std::string& table, TChainItem* where, TChainItem* parameters) override {
    calls.push_back("read " + table + " where " + chainText(where) + " with " + chainText(parameters));
    // The table and the condition are recorded but not evaluated: whatever is asked for, the
    // answer is a copy of the same record, or null if the test set none.
    return record != nullptr ? copyChain(record) : nullptr;
  }
  // Agrees to each change and leaves the chain passed by reference as it was.
  bool prepareRecordChange(TQERNAction kind, const std::string& table, TChainItem* values, TChainItem* where,
                           TChainItem*&) override {
    calls.push_back("prepare " + std::to_string(kind) + " " + table + " values " + chainText(values) + " where " +
                    chainText(where));
    return true;
  }
  // The chains are left out of this line; values and condition can be checked in the "prepare"
  // line instead.
  void applyRecordChange(TQERNAction kind, const std::string& table, TChainItem*, TChainItem*, TChainItem*) override {
    calls.push_back("change " + std::to_string(kind) + " " + table);
  }
  void recordChange(TQERNTableObject*, const std::string& table, int kind, int mode, TChainItem* oldValues,
                    TChainItem* values, TChainItem* where) override {
    calls.push_back("record " + table + " " + std::to_string(kind) + " " + std::to_string(mode) + " old " +
                    chainText(oldValues) + " values " + chainText(values) + " where " + chainText(where));
  }
  void updateRecord(const std::string& table, TChainItem* where, TChainItem* values) override {
    calls.push_back("update record " + table + " where " + chainText(where) + " values " + chainText(values));
  }
  void rowInserted(const std::string& table, TChainItem* values) override {
    calls.push_back("inserted " + table + " " + chainText(values));
  }
  void queueDocumentUpload(const std::string& localName, const std::string& serverName,
                           const std::string& id) override {
    calls.push_back("upload " + localName + " " + serverName + " " + id);
  }
  TQERNLocalConnection* localConnection() override { return local.get(); }
  std::string physicalTableName(const std::string& table) override {
    auto found = physicalNames.find(table);
    // A table without an entry in physicalNames keeps the name it was asked by.
    return found != physicalNames.end() ? found->second : table;
  }
  void bindQuery(TQERNLocalQuery&, const std::string& table) override { calls.push_back("bind " + table); }

  // The calls that begin with the prefix.
  std::vector<std::string> callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls) {
      // Searching backwards from position 0 can match only at the start: "record" finds "record
      // items 1 0" but not "update record items".
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    }
    return found;
  }
  // Makes the table on first use. The map holds pointers, so the reference stays valid when more
  // tables are added.
  RecordingTable& table(const std::string& name) {
    auto& slot = tables[name];
    if (slot == nullptr) slot = std::make_unique<RecordingTable>();
    return *slot;
  }
  void clearQueue() {
    for (TQERNCommunicationItem* item : queue) TQERNCommunicationItem::freeItem(item);
    // The freed pointers must go, or the destructor, which calls this again, would free them
    // twice.
    queue.clear();
  }

  // Declared first, so it is built before the members below and destroyed after them; its
  // constructor and destructor cannot rely on those.
  TQERNDataLayerState state{this};
  // Borrowed, and null means offline. With a connector that is not connected, processQueue sends
  // nothing while sendItemNow still tries.
  TQERNConnectorDatabase* connector = nullptr;
  std::vector<TQERNCommunicationItem*> queue;
  std::vector<std::string> calls;
  std::vector<std::string> failedCopies;
  std::map<std::string, std::unique_ptr<RecordingTable>> tables;
  std::map<std::string, std::string> physicalNames;
  std::unique_ptr<TQERNLocalConnection> local;
  TChainItem* record = nullptr;  // what readRecord answers (copied); the test frees it
  bool allowOnline = true;
  bool startOnDestroy = true;
  bool canFinish = true;
  bool revalidate = false;
  // Counts the items processQueue took off the queue, refused ones included: three queued with one
  // refused gives 3.
  int sentFromQueue = 0;

 private:
  // Needs a connector, which both callers check first. inSend is true only during sendOnline and
  // is cleared before either callback, so the item sees the send as over; sentOnline is already
  // set when onAccepted runs.
  void sendAndTell(TQERNCommunicationItem* item) {
    item->inSend = true;
    try {
      item->sendOnline(this, *connector);
    } catch (...) {
      item->inSend = false;
      item->onRejected(this);
      throw;
    }
    item->inSend = false;
    item->sentOnline = true;
    item->onAccepted(this);
  }

  TQERNConnectorPool* pool_;
  std::recursive_mutex lock_;
  bool inDatabaseTransaction_ = false;
  bool processing_ = false;
};

}  // namespace vd::test
