// The items of a transaction: record changes (TQERNTransactionUpdate: insert, update, delete), locks and
// unlocks. Each writes its request into a transaction list on the wire (or is sent alone), reads the
// server's feedback (new ids, change ids, values the server computed; or the current values when the server
// refused), and applies itself to the owner's local cache, undoes itself there, or takes the server's values
// into it.
//
// Ids that the wire carries as 16-bit words (request numbers, row ids, lock ids, lock modes and owners)
// must fit one: a value that does not raises instead of being cut; -1 ("none") travels as 0xFFFF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qern/src/QERNCommunicationItems.h"
#include "qern/src/QERNCriteria.h"
#include "qern/src/QERNDataLayer.h"
#include "qern/src/QERNNotifications.h"

namespace vd {

class TQERNCommunicationTransactionList;
class TQERNTransactionItemList;

// ---- Texts ----------------------------------------------------------------------------------------------

inline constexpr const char* SQERNFeedbackOutOfSync =
    "QERN: Transaction feedback is out of synchronization. Received table ";
inline constexpr const char* SQERNCantProceedReturnUpdates = "QERN: Can't proceed transaction return updates";
inline constexpr const char* SQERNReindexWhereExists = "QERN: Internal error with update: reindexWhere exists!";
inline constexpr const char* SQERNWordOutOfRange = "QERN: Value doesn't fit the 16-bit field ";

// Writes a signed id as a 16-bit word: -1 as 0xFFFF, 0..65534 as they are; anything else raises
// QERNException SQERNWordOutOfRange + what + ": " + value.
void writeIdAsWord(TQERNConnector& connector, std::int32_t value, const char* what);
// Reads a number sent as decimal text that must fit a signed 32-bit id; another raises QERNException
// SQERNInvalidProtocolData.
std::int32_t readIdAsString(TQERNConnector& connector);

// ---- TQERNTransactionItem -------------------------------------------------------------------------------

class TQERNTransactionItem : public TQERNCommunicationItem {
 public:
  explicit TQERNTransactionItem(TQERNDatabaseOwner* owner) : TQERNCommunicationItem(owner) {}

  // The request and a confirmation (receiveOk).
  void sendOnline(TQERNDatabaseOwner* owner, TQERNConnectorDatabase& connector) override;
  // Neither applied online nor to be sent online.
  bool isQueueable() override { return !appliedOnline && !online; }
  // Only for items not applied online.
  void reportSyncError() override;

  virtual void readAcceptedFeedback(TQERNConnectorDatabase& /*connector*/,
                                    TQERNCommunicationTransactionList* /*list*/) {}
  virtual void readRejectedFeedback(TQERNConnectorDatabase& /*connector*/,
                                    TQERNCommunicationTransactionList* /*list*/) {}
  virtual void writeRequest(TQERNConnectorDatabase& connector) = 0;
  virtual void applyServerValues(TQERNDatabaseOwner* /*owner*/) {}
  virtual void applyLocal(TQERNDatabaseOwner* /*owner*/) {}
  virtual void revertLocal(TQERNDatabaseOwner* /*owner*/) {}
  // sentOnline and appliedOnline set, online set without the strict check.
  virtual void markOnline();

  // The list of items this one belongs to (nil while it belongs to none).
  TQERNTransactionItemList* siblings = nullptr;
  bool appliedOnline = false;
};

// The items of one transaction, owned: freeing the list frees them (deferred for one that is being sent).
class TQERNTransactionItemList {
 public:
  TQERNTransactionItemList() = default;
  TQERNTransactionItemList(const TQERNTransactionItemList&) = delete;
  TQERNTransactionItemList& operator=(const TQERNTransactionItemList&) = delete;
  ~TQERNTransactionItemList();

  // Takes the item and tells it its siblings.
  void add(TQERNTransactionItem* item);
  // Frees every item.
  void clear();
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  TQERNTransactionItem* operator[](std::size_t index) const { return items_[index]; }
  std::vector<TQERNTransactionItem*>::const_iterator begin() const { return items_.begin(); }
  std::vector<TQERNTransactionItem*>::const_iterator end() const { return items_.end(); }

 private:
  std::vector<TQERNTransactionItem*> items_;
};

// ---- Locks ----------------------------------------------------------------------------------------------

// Asks the server to lock the rows a where chain names. Its TQERNLock joins the owner's lock list when the
// item is applied locally, where the owner keeps it until the lock is released.
class TQERNTransactionLock : public TQERNTransactionItem {
 public:
  explicit TQERNTransactionLock(TQERNDatabaseOwner* owner);
  // A lock of the table's rows named by the where chain (a reference is taken).
  TQERNTransactionLock(TQERNDatabaseOwner* owner, std::string tableName, TChainItem* whereChain,
                       std::uint16_t lockMode, std::uint16_t lockOwnerId);
  ~TQERNTransactionLock() override;

  static std::string getItemClassName() { return "lock"; }
  std::string itemClassName() const override { return getItemClassName(); }

  // "LOCK", lockMode (word), table, lockOwnerId (word), where chain and 0.
  void writeRequest(TQERNConnectorDatabase& connector) override;
  // The request, a confirmation, the new lock id (word); a negative old id is mapped to it in the row map.
  void sendOnline(TQERNDatabaseOwner* owner, TQERNConnectorDatabase& connector) override;
  bool needsErrorReport() override { return false; }
  // Table name and where chain.
  void writeToStorage(TQERNConnectorDatabase& connector) override;
  void readFromStorage(TQERNConnectorDatabase& connector) override;
  // The owner frees the lock (and its table object releases the rows) when it still lists it.
  void onRejected(TQERNDatabaseOwner* owner) override;
  // The where chain re-pointed to the server ids of rows inserted earlier in the transaction.
  void applyServerValues(TQERNDatabaseOwner* owner) override;
  // Logs "QERNRemote : locking  " + table + " " + lock id + " " + where, and hands the lock notification to
  // the owner's lock list.
  void applyLocal(TQERNDatabaseOwner* owner) override;

  // The lock notification; nil once the owner's list holds it (then lockNotification() still finds it).
  TQERNLock* lockNotification() const { return lock_ != nullptr ? lock_.get() : handedOver_; }
  std::string keyValue;

 protected:
  std::unique_ptr<TQERNLock> lock_;
  TQERNLock* handedOver_ = nullptr;
};

// Releases a lock: "UNLOCK", the table and the lock id (word).
class TQERNTransactionUnLock : public TQERNTransactionLock {
 public:
  explicit TQERNTransactionUnLock(TQERNDatabaseOwner* owner) : TQERNTransactionLock(owner) {}
  TQERNTransactionUnLock(TQERNDatabaseOwner* owner, std::string tableName, std::int32_t lockId);

  static std::string getItemClassName() { return "unlock"; }
  std::string itemClassName() const override { return getItemClassName(); }

  // A negative lock id is mapped through the row map first.
  void writeRequest(TQERNConnectorDatabase& connector) override;
  // Maps a negative id; with a non-negative one sends and reads a confirmation; then forgets the mapping.
  void sendOnline(TQERNDatabaseOwner* owner, TQERNConnectorDatabase& connector) override;
  // The lock's table and where chain, then the lock id, without which a stored unlock could never be sent
  // (older data without it reads as -1).
  void writeToStorage(TQERNConnectorDatabase& connector) override;
  void readFromStorage(TQERNConnectorDatabase& connector) override;
  void applyLocal(TQERNDatabaseOwner* /*owner*/) override {}
  void applyServerValues(TQERNDatabaseOwner* /*owner*/) override {}
  void onRejected(TQERNDatabaseOwner* /*owner*/) override {}
};

// ---- Record changes -------------------------------------------------------------------------------------

class TQERNTransactionUpdate : public TQERNTransactionItem {
 public:
  explicit TQERNTransactionUpdate(TQERNDatabaseOwner* owner);
  // A change of the table: where and values make an update, values alone an insert, where alone a delete.
  // References are taken on the chains given.
  TQERNTransactionUpdate(TQERNDatabaseOwner* owner, std::string tableName, TChainItem* whereChain,
                         TChainItem* valuesChain, TChainItem* oldValues = nullptr);
  ~TQERNTransactionUpdate() override;

  static std::string getItemClassName() { return "update"; }
  std::string itemClassName() const override { return getItemClassName(); }
  // "(" + item id + ") INSERT|UPDATE|DELETE " + table + " " + values, then " WHERE " + where.
  std::string getItemName() override;

  // "insert", "update" or "delete"; requestNumber (word); table; localRowId (word, 0 when negative, a
  // negative id first mapped through the row map); values chain and 0, where chain and 0 (each when there).
  void writeRequest(TQERNConnectorDatabase& connector) override;
  // The request, a confirmation (refused: the refused feedback is read, then the error passes on), the
  // change id, the returned values (with values; dropped for change id -1), for an insert the insert text;
  // the row mapping is removed.
  void sendOnline(TQERNDatabaseOwner* owner, TQERNConnectorDatabase& connector) override;
  // Table (a different one raises SQERNFeedbackOutOfSync), one unused string, change id, returned where
  // (with a where chain) and returned values (with values); for change id -1 the returned values are
  // dropped, otherwise "_changeid" leads them.
  void readAcceptedFeedback(TQERNConnectorDatabase& connector, TQERNCommunicationTransactionList* list) override;
  // Table, a byte; for 1 the server's current values, which replace the old values (or, for an item applied
  // online with old values, give them the values that are missing there or differ).
  void readRejectedFeedback(TQERNConnectorDatabase& connector, TQERNCommunicationTransactionList* list) override;
  // Table, where + 0, values + 0, old values + 0, insert text.
  void writeToStorage(TQERNConnectorDatabase& connector) override;
  void readFromStorage(TQERNConnectorDatabase& connector) override;
  void prepareKey(TQERNDatabaseOwner* owner) override;
  bool getKey(std::string& table, std::string& key) override;

  void applyLocal(TQERNDatabaseOwner* owner) override;
  void revertLocal(TQERNDatabaseOwner* owner) override;
  void applyServerValues(TQERNDatabaseOwner* owner) override;
  void onAccepted(TQERNDatabaseOwner* owner) override;
  void onRejected(TQERNDatabaseOwner* owner) override;

  // The action the chains make (1 insert, 2 update, 3 delete, 0 none).
  void deriveAction();

  std::string tableName;
  std::string insertText;
  std::string keyValue;
  TQERNAction action = qaNone;
  std::int32_t localRowId = -1;
  std::int32_t changeId = -1;
  std::int32_t requestNumber = -1;
  bool valuesReceived = false;

  // The chains; the setters give up the old chain's reference and take one on the new chain.
  TChainItem* whereChain() const { return chains_[kWhere]; }
  TChainItem* valuesChain() const { return chains_[kValues]; }
  TChainItem* oldValues() const { return chains_[kOldValues]; }
  TChainItem* returnedWhere() const { return chains_[kReturnedWhere]; }
  TChainItem* returnedValues() const { return chains_[kReturnedValues]; }
  TChainItem* reindexWhere() const { return chains_[kReindexWhere]; }
  TChainItem* reindexValue() const { return chains_[kReindexValue]; }
  void setWhereChain(TChainItem* chain) { setChain(kWhere, chain); }
  void setValuesChain(TChainItem* chain) { setChain(kValues, chain); }
  void setOldValues(TChainItem* chain) { setChain(kOldValues, chain); }
  void setReturnedWhere(TChainItem* chain) { setChain(kReturnedWhere, chain); }
  void setReturnedValues(TChainItem* chain) { setChain(kReturnedValues, chain); }
  void setReindexWhere(TChainItem* chain) { setChain(kReindexWhere, chain); }
  void setReindexValue(TChainItem* chain) { setChain(kReindexValue, chain); }

 private:
  enum { kWhere, kValues, kOldValues, kReturnedWhere, kReturnedValues, kReindexWhere, kReindexValue, kChains };
  void setChain(int index, TChainItem* chain);
  // The where chain re-pointed to server ids that siblings received (see applyServerValues).
  void repointWhere(TQERNDatabaseOwner& owner);

  TChainItem* chains_[kChains] = {};
};

// ---- Chain helpers the items share ----------------------------------------------------------------------

// A chain of "=" conditions, one per value, in reverse order (unreferenced; nil for none).
TChainItem* whereFromValues(const TChainItem* values);
// Sets the value of every item of the chain that the other names and appends the items it lacks (as "="
// conditions for a where chain, else as parameters), with the chain's reference count. The new head.
TChainItem* mergeChain(TChainItem* chain, const TChainItem* other, bool asWhere);
// Re-points the where chain's I value to the reindexValue of a sibling update on the same table whose
// reindexWhere holds that value (a row inserted earlier in the same transaction got its server id).
void repointWhereChain(TChainItem* whereChain, const std::string& tableName, const std::string& idField,
                       const TQERNTransactionItemList* siblings, const TQERNTransactionItem* self);

}  // namespace vd
