/*
 * Carries a transaction from registration to its end: items gather in items_, start() hands it to
 * the manager's begin, and commit() moves the items into a communication list that is either sent
 * at once or queued. Both the offline commit and the rollback call stateChange(1) before the
 * manager's end. Scope guards update closed and createOnServer even when sending or writing
 * throws. Destruction goes through close(), which may still start and commit.
 */
#include "qern/src/QERNTransactions.h"

#include "lib/common/vdScopeGuard.h"
#include "qern/src/QERNDatabaseOwner.h"
#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNTransactionLists.h"

namespace vd {

TQERNTransaction::TQERNTransaction(TQERNTransactionManager& manager, std::int32_t transactionId)
    : TQERNManagedTransaction(transactionId != 0 ? transactionId : manager.newTransactionId()),
      manager_(manager),
      items_(std::make_unique<TQERNTransactionItemList>()) {
  manager_.registerTransaction(this);
}

TQERNTransaction::~TQERNTransaction() {
  try {
    // EAbort is the silent stop, for instance the owner's refusal in start(), so it is swallowed
    // here while other errors are reported.
    close();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    QERNreportException(e, nullptr, true);
  }
  items_.reset();
  try {
    manager_.unregister(this);
  } catch (const std::exception& e) {
    QERNreportException(e, nullptr, true);
  }
}

void TQERNTransaction::stateChange(int phase) {
  if (OnStateChange) OnStateChange(this, phase);
}

void TQERNTransaction::addItem(TQERNTransactionItem* item) {
  items_->add(item);
  auto* lock = dynamic_cast<TQERNTransactionLock*>(item);
  // An item that is also a TQERNTransactionUnLock is passed over, so the id is put only on
  // notifications of real locks.
  if (lock != nullptr && dynamic_cast<TQERNTransactionUnLock*>(item) == nullptr &&
      lock->lockNotification() != nullptr) {
    lock->lockNotification()->transactionId = transactionId;
  }
}

void TQERNTransaction::start() {
  if (closed) throw QERNException(SQERNTransactionCanceled);
  if (online) {
    TScopeGuard closeUnlessAllowed([this] { closed = true; });
    if (!owner()->allowOnlineStart(startArgument)) throw EAbort();
    closeUnlessAllowed.dismiss();
  }
  manager_.begin(this);
  stateChange(0);
}

std::unique_ptr<TQERNCommunicationTransactionList> TQERNTransaction::makeList(bool online, bool finish) {
  auto list = std::make_unique<TQERNCommunicationTransactionList>(owner(), fileName, online, finish, createOnServer,
                                                                  std::move(items_), transactionId);
  // The move left items_ null; a fresh list keeps addItem(), items() and a later commit or
  // rollback working after commit(false).
  items_ = std::make_unique<TQERNTransactionItemList>();
  return list;
}

void TQERNTransaction::commit(bool finish) {
  if (online) {
    commitOnline(finish);
  } else {
    commitOffline(finish);
  }
}

void TQERNTransaction::commitOffline(bool finish) {
  TQERNDatabaseOwner& database = *owner();
  stateChange(1);
  manager_.end(this, true);
  online = false;
  beginUpdateBurst(database);
  auto finally = [&] {
    createOnServer = false;
    closed = finish;
    endUpdateBurst(database);
  };
  TScopeGuard finallyOnExit([&] { finally(); });
  for (TQERNTransactionItem* item : *items_) {
    try {
      if (item != nullptr) item->applyLocal(&database);
    } catch (const std::exception& e) {
      // A failing item is reported and the loop goes on; the item still travels in the list made
      // below.
      QERNreportException(e, nullptr, false);
    }
  }
  std::unique_ptr<TQERNCommunicationTransactionList> list = makeList(false, finish);
  // The file is written whole before the list is queued; a list whose file could not be written is still
  // queued for this run, and the failure passes on.
  std::exception_ptr writeError;
  try {
    saveTransactionFile(*list);
    // Cleared only after a successful write, so a further commit of this transaction does not
    // reuse the file of the list just queued.
    fileName.clear();
  } catch (...) {
    writeError = std::current_exception();
  }
  database.queueItem(list.release());
  if (writeError) std::rethrow_exception(writeError);
}

void TQERNTransaction::commitOnline(bool finish) {
  for (TQERNTransactionItem* item : *items_) {
    if (item != nullptr) item->markOnline();
  }
  online = true;
  std::unique_ptr<TQERNCommunicationTransactionList> list = makeList(true, finish);
  auto finally = [&] {
    TQERNCommunicationItem::freeItem(list.release());
    if (manager_.current() == this) rollback(false);
    createOnServer = false;
    closed = finish;
  };
  // Declared after the list, so it runs while the list pointer still exists. If sending left this
  // transaction current, rollback(false) ends it at the manager; otherwise that call is skipped.
  TScopeGuard finallyOnExit([&] { finally(); });
  owner()->sendItemNow(list.get());
}

void TQERNTransaction::rollback(bool free) {
  if (manager_.current() == this) {
    for (std::size_t i = items_->size(); i-- > 0;) {
      try {
        if (TQERNTransactionItem* item = (*items_)[i]) item->revertLocal(owner());
      } catch (const std::exception& e) {
        QERNreportException(e, nullptr, false);
      }
    }
    stateChange(1);
    manager_.end(this, false);
    items_->clear();
    finished = true;
  }
  if (free) delete this;
}

void TQERNTransaction::close() {
  if (closeDone_) return;
  // Set before the work, so the destructor does not repeat a close() that was called earlier, even
  // one that threw.
  closeDone_ = true;
  if (closed) return;
  if (!QERNApplicationTerminating() && (started || owner()->mayStartOnDestroy())) {
    TScopeGuard rollbackOnFailure([this] { rollback(false); });
    if (!started) start();
    commit(true);
    rollbackOnFailure.dismiss();
  }
  if (online && !keepOwnerState) owner()->endOnlineWork(false);
}

}  // namespace vd
