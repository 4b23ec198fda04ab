// What the framework's data layer asks of the client's database object, the owner of communication items:
// the database queues, sends and stores the items and applies their results to its local cache, and lives
// outside the framework. A client (or a test) implements TQERNDatabaseOwner and hands it to the items.
// Here too: the data layer's strict mode, which turns its consistency reports into exceptions.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "qern/src/QERNCriteria.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNFieldValues.h"
#include "qern/src/QERNValues.h"

namespace vd {

class TQERNCommunicationItem;
class TQERNConnectorPool;
class TQERNDataLayerState;
class TQERNLocalConnection;
class TQERNLocalQuery;
class TQERNManagedTransaction;
class TQERNTableObject;

// Off unless set. On: inconsistencies of the data layer (an item turned back to offline, an item destroyed
// while it is being sent, ...) raise QERNException instead of passing silently.
bool QERNStrictMode() noexcept;
void setQERNStrictMode(bool on) noexcept;

class TQERNDatabaseOwner;

// What the owner's server says of the values made for it or read from it: the text encoding and the time
// difference of the owner's pool (QERNConnectorPool.h); a code-page server in the client's time for an
// owner without a pool (or none).
TQERNCriteriaContext criteriaContextOf(TQERNDatabaseOwner* owner);
TQERNTextEncoding textEncodingOf(TQERNDatabaseOwner* owner);

class TQERNDatabaseOwner {
 public:
  virtual ~TQERNDatabaseOwner() = default;

  // The lock that guards destroying items against the owner's sending code; nil when the owner has none.
  virtual std::recursive_mutex* itemLock() = 0;
  // Takes the item into the owner's queue, to be stored and sent later.
  virtual void queueItem(TQERNCommunicationItem* item) = 0;
  // The server gave the table's generated-id counter a new value.
  virtual void setTableGeneratedId(const std::string& tableName, std::int32_t newId) = 0;
  // Whether the owner handles synchronisation errors itself; when not, the user is told in a message box.
  virtual bool hasSyncErrorHandler() = 0;
  // A queued item failed on the server: text is where the failed item was kept (empty when nowhere).
  virtual void handleSyncError(TQERNCommunicationItem* item, const std::string& text) = 0;
  // The connection pool the owner works with (its working folder holds the transaction files); may be nil.
  virtual TQERNConnectorPool* pool() = 0;

  // ---- Transactions, locks and updates (QERNTransactions.h, QERNTransactionItems.h) ----
  // The defaults do nothing (or agree), so that an owner implements only what it uses; dataLayerState and
  // sendItemNow have no sensible default and raise until the owner provides them.

  // What the data layer keeps for the owner (QERNDataLayer.h): id maps, notifications, triggers, the
  // transaction manager.
  virtual TQERNDataLayerState& dataLayerState() { throw QERNException("QERN: the database keeps no data layer"); }
  // Sends the item on the owner's live connection and waits: sendOnline, then onAccepted; on an error
  // onRejected, and the error passes on. The caller frees the item afterwards.
  virtual void sendItemNow(TQERNCommunicationItem* /*item*/) { throw QERNException("QERN: the database can't send"); }
  // Sends what the queue holds, when a connection is there.
  virtual void processQueue() {}
  // The local cache's own database transaction.
  virtual bool inDatabaseTransaction() { return false; }
  virtual void startDatabaseTransaction() {}
  virtual void finishDatabaseTransaction(bool /*commit*/) {}
  virtual bool canFinishDatabaseTransaction() { return true; }
  // Whether an online transaction may start now; false aborts its start silently.
  virtual bool allowOnlineStart(std::uint8_t /*argument*/) { return true; }
  // Whether a transaction destroyed without a start is started and committed.
  virtual bool mayStartOnDestroy() { return true; }
  // An online transaction ended (the owner may leave its online mode).
  virtual void endOnlineWork(bool /*flag*/) {}
  virtual void transactionRemoved(TQERNManagedTransaction* /*transaction*/) {}
  // Steps of the work that follows, for the owner's progress display (lists without a progress object).
  virtual void reportProgressTotal(int /*steps*/) {}
  // The table's key field K and the field I whose ids the server generates.
  virtual std::string keyFieldName(const std::string& /*tableName*/, bool /*flag*/) { return "id"; }
  virtual std::string generatedIdFieldName(const std::string& /*tableName*/) { return "id"; }
  // Whether a refused insert asks the server for a new generated id of the table.
  virtual bool needsGeneratedIdRevalidation(const std::string& /*tableName*/) { return false; }
  // The owner's object for the table; nil when it has none (any more).
  virtual TQERNTableObject* resolveTableObject(const std::string& /*tableName*/) { return nullptr; }
  // The record the where chain names, with optional parameters, as a new chain of parameter items the
  // caller releases; nil when there is none.
  virtual TChainItem* readRecord(const std::string& /*tableName*/, TChainItem* /*whereChain*/,
                                 TChainItem* /*parameters*/) {
    return nullptr;
  }
  // A record change the data layer asks for (changeRecord): prepare answers whether the owner agrees and
  // may hand back a further chain (released by the caller); apply carries it out.
  virtual bool prepareRecordChange(TQERNAction /*kind*/, const std::string& /*tableName*/, TChainItem* /*valuesChain*/,
                                   TChainItem* /*whereChain*/, TChainItem*& /*addedChain*/) {
    return true;
  }
  virtual void applyRecordChange(TQERNAction /*kind*/, const std::string& /*tableName*/, TChainItem* /*valuesChain*/,
                                 TChainItem* /*whereChain*/, TChainItem* /*addedChain*/) {}
  // A transaction item was applied to the local cache (kind 1, mode 0).
  virtual void recordChange(TQERNTableObject* /*tableObject*/, const std::string& /*tableName*/, int /*kind*/,
                            int /*mode*/, TChainItem* /*oldValues*/, TChainItem* /*valuesChain*/,
                            TChainItem* /*whereChain*/) {}
  // The server's values for the record the where chain names.
  virtual void updateRecord(const std::string& /*tableName*/, TChainItem* /*whereChain*/, TChainItem* /*values*/) {}
  // The server took an inserted row.
  virtual void rowInserted(const std::string& /*tableName*/, TChainItem* /*valuesChain*/) {}
  // A document record went to the server: its local file waits for upload (file transfers).
  virtual void queueDocumentUpload(const std::string& /*localName*/, const std::string& /*serverName*/,
                                   const std::string& /*id*/) {}

  // ---- Local queries (QERNLocalQueries.h) ----
  // The local cache's connection; nil while there is none.
  virtual TQERNLocalConnection* localConnection() { return nullptr; }
  // The table's name in the local cache.
  virtual std::string physicalTableName(const std::string& tableName) { return tableName; }
  // Binds a query to the database and table (not done for system tables).
  virtual void bindQuery(TQERNLocalQuery& /*query*/, const std::string& /*tableName*/) {}
};

}  // namespace vd
