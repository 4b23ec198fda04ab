// A transaction of the client: it collects record changes, locks and remote commands while the client
// applies them to its local cache, and on commit either sends them at once as one transaction list
// (online) or hands the list to the owner's queue, written to its transaction file first (offline), to be
// sent when the connection returns. One transaction is open at a time (the owner's TQERNTransactionManager).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qern/src/QERNDataLayer.h"
#include "qern/src/QERNTransactionItems.h"

namespace vd {

class TQERNCommunicationTransactionList;

inline constexpr const char* SQERNTransactionCanceled = "Transaction can't be started because has been canceled";

class TQERNTransaction : public TQERNManagedTransaction {
 public:
  // Phase 0 after the start, 1 before the end.
  using TStateEvent = std::function<void(TQERNTransaction* sender, int phase)>;

  // Registers with the manager; the local id is the manager's next one unless one is given.
  explicit TQERNTransaction(TQERNTransactionManager& manager, std::int32_t transactionId = 0);
  TQERNTransaction(const TQERNTransaction&) = delete;
  TQERNTransaction& operator=(const TQERNTransaction&) = delete;
  // Runs close() and reports what it raises (a destructor cannot pass it on); then frees the items and
  // unregisters.
  ~TQERNTransaction() override;

  // A cancelled (closed) transaction raises SQERNTransactionCanceled. An online one first asks the owner
  // (allowOnlineStart); a refusal marks it closed and aborts silently (EAbort), an error marks it closed and
  // passes on. Then the manager's begin and OnStateChange(this, 0).
  void start();
  // Online: sent now (the owner waits for the server); offline: applied locally, written to its
  // transaction file and queued.
  void commit(bool finish);
  // Only while it is the current transaction: every item undone (last first), OnStateChange(this, 1), the
  // manager's end with rollback, the items freed, finished set. With free the transaction deletes itself.
  void rollback(bool free) override;
  // What destruction does before freeing, with errors passed on: unless closed or the application is
  // terminating, a transaction not started is started and committed with finish (when the owner allows),
  // one started is committed with finish; an error rolls back and passes on. Then an online transaction
  // without keepOwnerState ends the owner's online work.
  void close();

  // Takes the item; a lock's notification carries this transaction's id.
  void addItem(TQERNTransactionItem* item);
  TQERNTransactionItemList& items() { return *items_; }
  TQERNTransactionManager& manager() const { return manager_; }
  TQERNDatabaseOwner* owner() const { return manager_.database(); }

  bool finished = false;
  bool closed = false;
  bool createOnServer = false;
  TStateEvent OnStateChange;
  bool online = false;
  bool keepOwnerState = false;
  std::uint8_t startArgument = 0;
  // The transaction file; empty: a new one is named when the transaction is committed offline.
  std::string fileName;

 private:
  void commitOffline(bool finish);
  void commitOnline(bool finish);
  std::unique_ptr<TQERNCommunicationTransactionList> makeList(bool online, bool finish);
  void stateChange(int phase);

  TQERNTransactionManager& manager_;
  std::unique_ptr<TQERNTransactionItemList> items_;
  bool closeDone_ = false;
};

}  // namespace vd
