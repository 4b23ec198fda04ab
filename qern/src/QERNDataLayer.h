// What the data layer keeps beside the client's database object (the owner, TQERNDatabaseOwner) and the
// routines that transactions, locks and requests run on it: the maps from local to server ids, the update
// burst that sends queued exception reports when it ends, the change and lock notifications, the triggers,
// the transaction manager (one open transaction at a time) and the folders of the transaction files. The
// owner holds one TQERNDataLayerState and answers it from dataLayerState(). Transactions and triggers stand on
// this module: the manager knows a transaction only as a TQERNManagedTransaction, and the trigger list is
// kept by the triggers' own routines (QERNTriggers.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qern/src/QERNCriteria.h"
#include "qern/src/QERNFieldValues.h"
#include "qern/src/QERNNotifications.h"
#include "qern/src/QERNObjects.h"

namespace vd {

class TQERNConnectorPool;
class TQERNDatabaseOwner;
class TQERNLocalQuery;
class TQERNLog;
class TQERNTrigger;

// ---- Texts ----------------------------------------------------------------------------------------------

inline constexpr const char* SQERNTransactionAlreadyOpen = "QERN: There is just now open transaction (";

// ---- Owner-side objects the data layer calls ------------------------------------------------------------

// The owner's object for one table of its local cache.
class TQERNTableObject {
 public:
  virtual ~TQERNTableObject() = default;
  // Applies a change: the rows the where chain names get the values (insert: new row; delete: removed).
  virtual void applyChange(TChainItem* whereChain, TChainItem* valuesChain, TQERNAction action,
                           TChainItem* oldValues) = 0;
  // Re-points the rows the where chain names to the value chain (a local id replaced by the server's).
  virtual void repointRows(TChainItem* whereChain, TChainItem* valueChain, int mode) = 0;
  // A row changed (or a change is undone): where names the row (nil: a new row), values are its new
  // values (nil: it goes away), oldValues its old ones, extra the values the server added.
  virtual void rowChange(const std::string& tableName, TChainItem* whereChain, TChainItem* valuesChain,
                         TChainItem* oldValues, TChainItem* extraChain) = 0;
  // The server refused a lock: the rows it covered are free again.
  virtual void releaseLock(TQERNLock* lock) = 0;
};

// Progress of sending a transaction list: a total, steps, and whether the user cancelled.
class TQERNTransactionProgress {
 public:
  virtual ~TQERNTransactionProgress() = default;
  virtual void setTotal(int steps) = 0;
  virtual void step() = 0;
  virtual bool cancelled() = 0;
  virtual void reset() = 0;
  // An offline list was refused: the server's text.
  virtual void setErrorText(const std::string& text) = 0;
};

// ---- Id maps --------------------------------------------------------------------------------------------

// Local ids (negative ones made offline, or a transaction's local id) to the ids the server gave them.
class TQERNIdMap {
 public:
  // The server id, or the local id itself when it is not mapped.
  std::int32_t get(std::int32_t localId) const;
  bool contains(std::int32_t localId) const;
  void set(std::int32_t localId, std::int32_t serverId);
  // Removes every entry that maps to the server id; false when there was none.
  bool removeByServerId(std::int32_t serverId);
  std::size_t count() const;

 private:
  mutable std::mutex lock_;
  std::map<std::int32_t, std::int32_t> ids_;
};

// ---- Transaction manager --------------------------------------------------------------------------------

// A transaction as its manager keeps it: its local id, whether it is started (the manager's begin and end
// set it), and its rollback, which a refused transaction list asks of the current one. TQERNTransaction
// (QERNTransactions.h) is the transaction the client makes.
class TQERNManagedTransaction {
 public:
  explicit TQERNManagedTransaction(std::int32_t transactionId) : transactionId(transactionId) {}
  TQERNManagedTransaction(const TQERNManagedTransaction&) = delete;
  TQERNManagedTransaction& operator=(const TQERNManagedTransaction&) = delete;
  virtual ~TQERNManagedTransaction() = default;

  // Only while it is the current transaction: its items undone and the manager's end with rollback; with
  // free the transaction deletes itself.
  virtual void rollback(bool free) = 0;

  const std::int32_t transactionId;
  bool started = false;
};

// The owner's transactions: at most one is open (current) at a time; the manager opens the database
// transaction of the local cache when none is open and finishes it again.
class TQERNTransactionManager {
 public:
  explicit TQERNTransactionManager(TQERNDatabaseOwner* database) : database_(database) {}

  TQERNDatabaseOwner* database() const { return database_; }
  TQERNManagedTransaction* current() const { return current_; }
  const std::vector<TQERNManagedTransaction*>& transactions() const { return transactions_; }
  bool openedDatabaseTransaction() const { return openedDatabaseTransaction_; }

  // The next local transaction id; seed it above every id the owner has stored.
  std::int32_t newTransactionId() { return nextId_++; }
  void setNextTransactionId(std::int32_t id) { nextId_ = id; }

  void registerTransaction(TQERNManagedTransaction* transaction);
  // Raises SQERNTransactionAlreadyOpen + id + ")!" when another one is open; makes it current, starts a
  // database transaction when none is open (remembering that it did), begins an update burst and marks the
  // transaction started.
  void begin(TQERNManagedTransaction* transaction);
  // No current transaction any more and the transaction not started. On rollback, when the database cannot
  // finish, only the update burst ends; otherwise a database transaction the manager opened is finished
  // with commit or rollback, then the update burst ends.
  void end(TQERNManagedTransaction* transaction, bool commit);
  // Ends it with commit when it is current, forgets it, tells the database and frees the lock
  // notifications that carry its id.
  void unregister(TQERNManagedTransaction* transaction);
  // Whether a transaction is open; with raise an open one raises as begin does.
  bool isOpen(bool raise) const;

 private:
  TQERNDatabaseOwner* database_;
  std::vector<TQERNManagedTransaction*> transactions_;
  TQERNManagedTransaction* current_ = nullptr;
  bool openedDatabaseTransaction_ = false;
  std::int32_t nextId_ = 1;
};

// ---- State --------------------------------------------------------------------------------------------

// The framework object that stands for the database in watched links (a trigger links to it, so that
// either side hears of the other's end).
class TQERNDatabaseLink : public TQERNObject {
 public:
  explicit TQERNDatabaseLink(TQERNDatabaseOwner* database) : database(database) {}
  ~TQERNDatabaseLink() override;
  void objectDestroyed(TQERNObject* other) override;

  TQERNDatabaseOwner* const database;
  // Called for a linked object that dies; the triggers' module (addTrigger) sets it, so that a dying trigger
  // leaves the trigger list.
  std::function<void(TQERNObject*)> onLinkedDestroyed;
};

class TQERNDataLayerState {
 public:
  explicit TQERNDataLayerState(TQERNDatabaseOwner* database);
  TQERNDataLayerState(const TQERNDataLayerState&) = delete;
  TQERNDataLayerState& operator=(const TQERNDataLayerState&) = delete;
  // Frees the notifications; the triggers are told that the database is gone.
  ~TQERNDataLayerState();

  // The database's lock: guards the notification lists and the trigger list.
  std::recursive_mutex lock;
  TQERNIdMap rowIds;
  TQERNIdMap transactionIds;
  TQERNTransactionManager transactionManager;
  // Change notifications waiting for the owner (owned).
  std::vector<std::unique_ptr<TQERNUpdate>> updates;
  // Locks the server granted (owned).
  std::vector<std::unique_ptr<TQERNLock>> locks;
  // The triggers on the database's changes (QERNTriggers.h), not owned: addTrigger and removeTrigger keep
  // the list, through the link.
  std::vector<TQERNTrigger*> triggers;
  // The owner's log: lock notifications write a line there; nil: none.
  TQERNLog* log = nullptr;
  // The debug log: transaction lists describe their items there when they are named; nil: none.
  TQERNLog* debugLog = nullptr;
  TQERNLocalQuery* lastQuery = nullptr;
  std::unique_ptr<TQERNDatabaseLink> link;

  int updateBurst() const { return updateBurst_; }

 private:
  friend void beginUpdateBurst(TQERNDatabaseOwner& owner);
  friend void endUpdateBurst(TQERNDatabaseOwner& owner);
  int updateBurst_ = 0;
};

// ---- Routines on the owner ------------------------------------------------------------------------------

void beginUpdateBurst(TQERNDatabaseOwner& owner);
// At the end of the outermost burst every waiting exception report is queued as an item and the owner
// processes its queue.
void endUpdateBurst(TQERNDatabaseOwner& owner);
// Under the database's lock.
void addUpdateNotification(TQERNDatabaseOwner& owner, std::unique_ptr<TQERNUpdate> update);
void addLockNotification(TQERNDatabaseOwner& owner, std::unique_ptr<TQERNLock> lock);
// Frees the lock notifications made by the transaction.
void removeLockNotifications(TQERNDatabaseOwner& owner, std::int32_t transactionId);
// Takes the lock notification out of the owner's list; nil when the owner does not list it.
std::unique_ptr<TQERNLock> extractLockNotification(TQERNDatabaseOwner& owner, const TQERNLock* lock);
// References are held on both chains while it runs; the owner prepares the change (and may add a chain);
// when it agrees and no transaction is open it applies it. Whether it agreed.
bool changeRecord(TQERNDatabaseOwner& owner, TQERNAction kind, const std::string& tableName, TChainItem* valuesChain,
                  TChainItem* whereChain);

// ---- Transaction files ----------------------------------------------------------------------------------

enum class TQERNTransactionFolder { edit, query, failed, deleted };
// The pool's working folder (the application's working folder without a pool) + "transactionFiles" + the
// subfolder ("edit", "query", "failed", "deleted").
std::filesystem::path getTransactionFolder(const TQERNConnectorPool* pool, TQERNTransactionFolder folder);

}  // namespace vd
