// Communication items: units of work the client hands to the server (a record change, a lock, a whole
// transaction, an exception report, a time query). Each item sends itself on a live connection and reads
// the answer, and stores itself as a string so that work queued while offline survives and is sent later;
// the owner (the client's database object, TQERNDatabaseOwner) queues, stores and sends them. Here: the base
// class, the registry of item classes by command name, and the three simple items (the exception report,
// the cancelling of a server transaction, the re-validation of a table's generated id).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qern/src/QERNDatabaseConnectors.h"
#include "qern/src/QERNDatabaseOwner.h"
#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNObjects.h"

namespace vd {

// ---- Texts ----------------------------------------------------------------------------------------------

inline constexpr const char* SQERNDestroyingItemInQuery = "QERN: Destroying item in query!";
inline constexpr const char* SQERNDestroyingItemInSend = "QERN: Destroying item in send";
inline constexpr const char* SQERNCantRevertOnlineFlag = "QERN: can't revert req. online flag";
inline constexpr const char* SQERNSyncErrorPrefix = "QERN: Error on synchronization of ";
// The identifier of the synchronisation error's message box, for scripts and tests.
inline constexpr const char* kQuestionSyncError = "qern.syncError";

// A number the server sent as decimal text that must fit a signed 32-bit value (an id, a count); anything
// else raises QERNException SQERNInvalidProtocolData.
std::int32_t readInt32AsString(TQERNConnector& connector);

// ---- TQERNCommunicationItem -----------------------------------------------------------------------------

class TQERNCommunicationItem : public TQERNObject {
 public:
  // An item made in memory: the next item id, no storage (-1) and no list; registered as live in the
  // "Notificator" registry until it is destroyed.
  explicit TQERNCommunicationItem(TQERNDatabaseOwner* owner);
  ~TQERNCommunicationItem() override;

  // An item of class T rebuilt from its stored string: made in memory for the owner, given the storage
  // ids and read back through a string connector over data, in the text encoding of the owner's server (as
  // it was stored). A failed read frees the item and passes on.
  template <class T>
  static T* createFromStorage(TQERNDatabaseOwner* owner, const std::string& data, std::int32_t listStorageId,
                              std::int32_t storageId) {
    std::unique_ptr<T> item(new T(owner));
    item->storageId = storageId;
    item->listStorageId = listStorageId;
    TQERNStringConnector connector(data);
    connector.setTextEncoding(textEncodingOf(owner));
    item->readFromStorage(connector);
    return item.release();
  }

  // The item's description for logs: the class name unless a class tells more.
  virtual std::string getItemName();
  virtual bool isValid() { return true; }

  // Sends the item on a live connection and reads the server's answer.
  virtual void sendOnline(TQERNDatabaseOwner* owner, TQERNConnectorDatabase& connector) = 0;
  virtual std::int32_t getLocalTransactionId() { return -1; }
  // Without sub-items true; with them, true when one not yet sent online needs it.
  virtual bool needsErrorReport();
  // The command name under which the item's class is registered (each class also has a static
  // getItemClassName answering the same).
  virtual std::string itemClassName() const = 0;
  // Keeps a copy of the failed item where the user can find it and answers its path; empty: none kept.
  virtual std::string saveFailedCopy() { return {}; }
  virtual void writeToStorage(TQERNConnectorDatabase&) {}
  virtual void readFromStorage(TQERNConnectorDatabase&) {}
  // False when the item holds no sub-items; otherwise true with them in items (the list may be empty).
  virtual bool getSubItems(std::vector<TQERNCommunicationItem*>& items);
  virtual void addSubItem(TQERNCommunicationItem*) {}
  virtual bool isQueueable() { return false; }
  virtual void prepareKey(TQERNDatabaseOwner*) {}
  virtual bool getKey(std::string& /*table*/, std::string& /*key*/) { return false; }
  virtual void onRejected(TQERNDatabaseOwner*) {}
  virtual void onAccepted(TQERNDatabaseOwner*) {}
  // When the item needs an error report: its failed copy (saveFailedCopy) goes with it to the owner's
  // error handler, or, without one, the user is told "QERN: Error on synchronization of " + class name +
  // " : " + errorText. An exception of the handler is reported, never passed on.
  virtual void reportSyncError();
  // In strict mode turning an online item back to offline raises SQERNCantRevertOnlineFlag.
  virtual void setOnline(bool flag);
  // Sets the flag without that check.
  void setOnlineUnchecked(bool flag) { online = flag; }

  // The stored form: writeToStorage on a string connector (in the text encoding of the owner's server),
  // whose data the owner keeps.
  std::string storeToString();
  // Keeps the list that holds the item and takes its storageId as listStorageId (-1 without a list).
  void setTransactionList(TQERNCommunicationItem* list);
  TQERNCommunicationItem* transactionList() const { return transactionList_; }

  // Frees the item now under the owner's lock, unless the owner's sending code holds it (inSend): then it
  // is marked freeAfterSend for that code to free.
  void freeDeferred();
  // Frees the item: one in a query raises SQERNDestroyingItemInQuery and, in strict mode, one in the middle
  // of being sent raises SQERNDestroyingItemInSend (checked under the owner's lock); nothing is freed then.
  static void freeItem(TQERNCommunicationItem* item);

  // The item ids handed out so far (the next item gets one more).
  static std::int32_t lastItemId();

  std::int32_t storageId = -1;
  const std::int32_t itemId;
  std::int32_t listStorageId = -1;
  bool done = false;
  std::int32_t feedbackCount = 0;
  std::string errorText;
  bool sentOnline = false;
  std::string exceptionText;
  TQERNDatabaseOwner* owner = nullptr;
  bool online = false;
  bool inQuery = false;
  bool inSend = false;
  bool freeAfterSend = false;

 private:
  TQERNCommunicationItem* transactionList_ = nullptr;
};

// ---- Registry of item classes ---------------------------------------------------------------------------

using TQERNComItemFactory = std::function<TQERNCommunicationItem*(
    TQERNDatabaseOwner* owner, const std::string& data, std::int32_t listStorageId, std::int32_t storageId)>;

// A registered class: its command name and how an item of it is rebuilt from storage.
struct TQERNComItemClass {
  std::string commandName;
  TQERNComItemFactory createFromStorage;
};

// The registry entry of a class T with a static getItemClassName and a constructor taking the owner.
template <class T>
TQERNComItemClass comItemClassOf() {
  return {T::getItemClassName(), [](TQERNDatabaseOwner* owner, const std::string& data, std::int32_t listStorageId,
                                    std::int32_t storageId) -> TQERNCommunicationItem* {
            return TQERNCommunicationItem::createFromStorage<T>(owner, data, listStorageId, storageId);
          }};
}

// Adds the class under its command name; a name already registered (ignoring case) raises
// Exception "Object type " + name + " created".
void registerComItemClass(const TQERNComItemClass& itemClass);
// The class registered under the command name (ignoring case), for the owner that rebuilds stored items.
std::optional<TQERNComItemClass> findComItemClass(std::string_view commandName);
// Registers the exception item, the stop-transaction item and the re-validation item (at start, once).
void QERNRegisterCommunicationItemClasses();

// ---- The simple items -----------------------------------------------------------------------------------

// One queued exception report on its way to the server ("EXCEPTION"); queueable.
class TQERNCommunicationExceptionItem : public TQERNCommunicationItem {
 public:
  explicit TQERNCommunicationExceptionItem(TQERNDatabaseOwner* owner);
  TQERNCommunicationExceptionItem(TQERNDatabaseOwner* owner, std::unique_ptr<TExceptionStorage> report);
  ~TQERNCommunicationExceptionItem() override;

  static std::string getItemClassName() { return "exception"; }
  std::string itemClassName() const override { return getItemClassName(); }

  // "EXCEPTION", the text, each detail line, then the NUL string; no answer. The report is freed after.
  void sendOnline(TQERNDatabaseOwner* owner, TQERNConnectorDatabase& connector) override;
  // The text, then the detail lines joined with line breaks (at most kQERNMaxStringLength characters;
  // empty without lines).
  void writeToStorage(TQERNConnectorDatabase& connector) override;
  void readFromStorage(TQERNConnectorDatabase& connector) override;
  bool isQueueable() override { return true; }

  // Nil once sent.
  const TExceptionStorage* report() const { return report_.get(); }

 private:
  std::unique_ptr<TExceptionStorage> report_;
};

// Turns every report waiting in the framework's exception queue into an exception item and hands it to
// the owner's queue (the owner does this when a burst of updates ends). The number of items queued.
int queueStoredExceptionReports(TQERNDatabaseOwner& owner);

// Cancels a server transaction: "CANCELTR" and the id, then a confirmation.
class TQERNCommunicationStopTransaction : public TQERNCommunicationItem {
 public:
  explicit TQERNCommunicationStopTransaction(TQERNDatabaseOwner* owner, std::int32_t serverTransactionId = 0)
      : TQERNCommunicationItem(owner), serverTransactionId(serverTransactionId) {}

  static std::string getItemClassName() { return "CancelTransaction"; }
  std::string itemClassName() const override { return getItemClassName(); }
  void sendOnline(TQERNDatabaseOwner* owner, TQERNConnectorDatabase& connector) override;

  std::int32_t serverTransactionId;
};

// Asks the server for a new generated id of a table: "revalidateId" and the table, a confirmation, the new
// id; on acceptance the owner takes it. Queueable; stores the table name.
class TQERNCommunicationRevalidateTableGeneratedId : public TQERNCommunicationItem {
 public:
  explicit TQERNCommunicationRevalidateTableGeneratedId(TQERNDatabaseOwner* owner, std::string tableName = {})
      : TQERNCommunicationItem(owner), tableName(std::move(tableName)) {}

  static std::string getItemClassName() { return "revalidateId"; }
  std::string itemClassName() const override { return getItemClassName(); }
  void sendOnline(TQERNDatabaseOwner* owner, TQERNConnectorDatabase& connector) override;
  void writeToStorage(TQERNConnectorDatabase& connector) override;
  void readFromStorage(TQERNConnectorDatabase& connector) override;
  bool isQueueable() override { return true; }
  void onAccepted(TQERNDatabaseOwner* owner) override;

  std::string tableName;
  std::int32_t newId = 0;
};

}  // namespace vd
