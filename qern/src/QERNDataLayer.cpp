/*
 * Translates local ids to server ids, lets one transaction be open at a time, and keeps the change
 * and lock notifications that other parts add and take. Opening a transaction starts an update
 * burst and ending it closes that burst; when the outermost burst closes, stored exception reports
 * are queued and the owner works through its queue. The notification lists and the burst counter
 * are shared through the owner's state and touched under its lock, while each id map has a mutex
 * of its own. A record change reaches the owner's apply step only while no transaction is open.
 */
#include "qern/src/QERNDataLayer.h"

#include <algorithm>

#include "lib/common/vdScopeGuard.h"
#include "qern/src/QERNCommunicationItems.h"
#include "qern/src/QERNConnectorPool.h"
#include "qern/src/QERNDatabaseOwner.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNNotifications.h"

namespace vd {

// ---- TQERNIdMap -----------------------------------------------------------------------------------------

std::int32_t TQERNIdMap::get(std::int32_t localId) const {
  std::lock_guard guard(lock_);
  auto found = ids_.find(localId);
  // An unmapped id comes back unchanged, so callers can pass ids of either kind: with only -3
  // mapped to 41, get(-3) gives 41 and get(7) gives 7. Use contains to tell the two cases apart.
  return found != ids_.end() ? found->second : localId;
}

bool TQERNIdMap::contains(std::int32_t localId) const {
  std::lock_guard guard(lock_);
  return ids_.count(localId) != 0;
}

void TQERNIdMap::set(std::int32_t localId, std::int32_t serverId) {
  std::lock_guard guard(lock_);
  ids_[localId] = serverId;
}

bool TQERNIdMap::removeByServerId(std::int32_t serverId) {
  std::lock_guard guard(lock_);
  const auto before = ids_.size();
  // The map is keyed by local id, so finding a server id means walking all entries; several local
  // ids may share one server id, and all of them go.
  std::erase_if(ids_, [serverId](const auto& entry) { return entry.second == serverId; });
  return ids_.size() != before;
}

std::size_t TQERNIdMap::count() const {
  std::lock_guard guard(lock_);
  return ids_.size();
}

// ---- TQERNTransactionManager ----------------------------------------------------------------------------

void TQERNTransactionManager::registerTransaction(TQERNManagedTransaction* transaction) {
  transactions_.push_back(transaction);
}

bool TQERNTransactionManager::isOpen(bool raise) const {
  if (current_ == nullptr) return false;
  if (raise) throw QERNException(SQERNTransactionAlreadyOpen + std::to_string(current_->transactionId) + ")!");
  return true;
}

void TQERNTransactionManager::begin(TQERNManagedTransaction* transaction) {
  // Raises before anything is changed, so a refused begin leaves the open transaction as it was.
  // Beginning the current transaction a second time raises too.
  isOpen(true);
  current_ = transaction;
  // A database transaction that is already running belongs to someone else: the flag is not set
  // for it here, and end finishes only what the flag marks.
  if (!database_->inDatabaseTransaction()) {
    database_->startDatabaseTransaction();
    openedDatabaseTransaction_ = true;
  }
  beginUpdateBurst(*database_);
  transaction->started = true;
}

void TQERNTransactionManager::end(TQERNManagedTransaction* transaction, bool commit) {
  if (current_ == transaction) current_ = nullptr;
  transaction->started = false;
  // In this case the flag stays set, so a later end that gets past this check still finishes the
  // database transaction.
  if (!commit && !database_->canFinishDatabaseTransaction()) {
    endUpdateBurst(*database_);
    return;
  }
  if (openedDatabaseTransaction_) {
    // Cleared before the call, so that an exception or a nested end cannot finish the same
    // database transaction twice.
    openedDatabaseTransaction_ = false;
    database_->finishDatabaseTransaction(commit);
  }
  // Comes last because closing the outermost burst runs the owner's queue, which should find the
  // database transaction already finished.
  endUpdateBurst(*database_);
}

void TQERNTransactionManager::unregister(TQERNManagedTransaction* transaction) {
  // The transaction object is still read for its id in the last step, so it must stay alive
  // through the whole call.
  if (current_ == transaction) end(transaction, true);
  std::erase(transactions_, transaction);
  database_->transactionRemoved(transaction);
  removeLockNotifications(*database_, transaction->transactionId);
}

// ---- TQERNDatabaseLink, TQERNDataLayerState -------------------------------------------------------------

TQERNDatabaseLink::~TQERNDatabaseLink() { beforeDestruction(); }

void TQERNDatabaseLink::objectDestroyed(TQERNObject* other) {
  // The callback is empty until a trigger is added, and calling an empty std::function would
  // throw.
  if (onLinkedDestroyed) onLinkedDestroyed(other);
  TQERNObject::objectDestroyed(other);
}

TQERNDataLayerState::TQERNDataLayerState(TQERNDatabaseOwner* database)
    : transactionManager(database), link(std::make_unique<TQERNDatabaseLink>(database)) {}

TQERNDataLayerState::~TQERNDataLayerState() {
  // The triggers hear of the database's end through the link and drop it; they stay their owners'.
  link->onLinkedDestroyed = nullptr;
  link.reset();
  // These are plain pointers, so clearing drops only the list, while the two lists below free what
  // they hold.
  triggers.clear();
  updates.clear();
  locks.clear();
}

// ---- Routines -------------------------------------------------------------------------------------------

void beginUpdateBurst(TQERNDatabaseOwner& owner) {
  TQERNDataLayerState& state = owner.dataLayerState();
  std::lock_guard guard(state.lock);
  ++state.updateBurst_;
}

void endUpdateBurst(TQERNDatabaseOwner& owner) {
  TQERNDataLayerState& state = owner.dataLayerState();
  {
    std::lock_guard guard(state.lock);
    // Bursts nest by counting: after two begins the first end goes from 2 to 1 and returns, the
    // second reaches 0 and goes on. An end without a begin leaves the count at 0 and also goes on.
    if (state.updateBurst_ > 0) --state.updateBurst_;
    if (state.updateBurst_ != 0) return;
  }
  // Runs outside the guard's scope, so this function does not hold the state's lock while the
  // owner processes its queue.
  queueStoredExceptionReports(owner);
  owner.processQueue();
}

void addUpdateNotification(TQERNDatabaseOwner& owner, std::unique_ptr<TQERNUpdate> update) {
  TQERNDataLayerState& state = owner.dataLayerState();
  std::lock_guard guard(state.lock);
  state.updates.push_back(std::move(update));
}

void addLockNotification(TQERNDatabaseOwner& owner, std::unique_ptr<TQERNLock> lock) {
  TQERNDataLayerState& state = owner.dataLayerState();
  std::lock_guard guard(state.lock);
  state.locks.push_back(std::move(lock));
}

void removeLockNotifications(TQERNDatabaseOwner& owner, std::int32_t transactionId) {
  TQERNDataLayerState& state = owner.dataLayerState();
  // Declared outside the locked block, so the removed locks are destroyed only after the guard has
  // let go.
  std::vector<std::unique_ptr<TQERNLock>> freed;
  {
    std::lock_guard guard(state.lock);
    auto carries = [transactionId](const std::unique_ptr<TQERNLock>& lock) {
      return lock->transactionId == transactionId;
    };
    // Keeps the order of the locks that stay: with transaction ids 5, 7, 5, 8 and 5 removed, 7 and
    // 8 remain in that order.
    auto middle = std::stable_partition(state.locks.begin(), state.locks.end(),
                                        [&](const std::unique_ptr<TQERNLock>& l) { return !carries(l); });
    std::move(middle, state.locks.end(), std::back_inserter(freed));
    state.locks.erase(middle, state.locks.end());
  }
}

std::unique_ptr<TQERNLock> extractLockNotification(TQERNDatabaseOwner& owner, const TQERNLock* lock) {
  TQERNDataLayerState& state = owner.dataLayerState();
  std::lock_guard guard(state.lock);
  // Compares addresses only and never reads through the given pointer.
  auto found = std::find_if(state.locks.begin(), state.locks.end(),
                            [lock](const std::unique_ptr<TQERNLock>& held) { return held.get() == lock; });
  if (found == state.locks.end()) return nullptr;
  // Moved out before the erase, which would otherwise destroy the lock; the caller owns it from
  // here.
  std::unique_ptr<TQERNLock> taken = std::move(*found);
  state.locks.erase(found);
  return taken;
}

bool changeRecord(TQERNDatabaseOwner& owner, TQERNAction kind, const std::string& tableName, TChainItem* valuesChain,
                  TChainItem* whereChain) {
  addRef(valuesChain);
  addRef(whereChain);
  TChainItem* added = nullptr;
  bool agreed = false;
  // Releases on every way out, including an exception from the owner, and also covers a chain that
  // the prepare step put into added.
  TScopeGuard releaseOnExit([&] {
    release(added);
    release(valuesChain);
    release(whereChain);
  });
  agreed = owner.prepareRecordChange(kind, tableName, valuesChain, whereChain, added);
  // With a transaction open the change is only prepared, yet the result is still true: it tells of
  // agreement, not of a change applied.
  if (agreed && !owner.dataLayerState().transactionManager.isOpen(false)) {
    owner.applyRecordChange(kind, tableName, valuesChain, whereChain, added);
  }
  return agreed;
}

std::filesystem::path getTransactionFolder(const TQERNConnectorPool* pool, TQERNTransactionFolder folder) {
  // Indexed by the enum's value, so the order must match TQERNTransactionFolder: failed is 2 and
  // picks the third name. The path is only put together; no folder is created.
  static constexpr const char* kNames[] = {"edit", "query", "failed", "deleted"};
  const std::filesystem::path working = pool != nullptr ? pool->storesFolder() : getApplicationWorkingDir();
  return working / "transactionFiles" / kNames[static_cast<int>(folder)];
}

}  // namespace vd
