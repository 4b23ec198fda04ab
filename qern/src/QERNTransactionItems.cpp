/*
 * Carries out locks, unlocks and record changes, both in the local cache and on the wire. An item
 * is sent alone through sendOnline, or its request is written into a list and the server's
 * feedback read back into it. applyServerValues then merges that feedback into the item and the
 * cached rows. An update leaves its old and new id in two reindex chains, which later siblings
 * search to correct their own conditions, so items must take the server's values in transaction
 * order. Chains are reference counted, and locally given negative ids are translated through the
 * owner's row map.
 */
#include "qern/src/QERNTransactionItems.h"

#include "lib/common/vdScopeGuard.h"
#include "platform/CodePage.h"
#include "qern/src/QERNConnector.h"
#include "qern/src/QERNDatabaseOwner.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNLog.h"

namespace vd {

namespace {

constexpr std::uint16_t kWordNone = 0xFFFF;

// Chains are held by this item through one reference per chain.
void replaceChain(TChainItem*& slot, TChainItem* chain) {
  if (slot == chain) return;
  // The new chain is referenced before the old one is released because it can contain the old one:
  // readAcceptedFeedback puts a "_changeid" item in front of the returned values already held, and
  // releasing first could free that tail.
  addRef(chain);
  releaseAndNil(slot);
  slot = chain;
}

const TParamItem* findParam(const TChainItem* chain, std::string_view name) {
  // A missing name and an item that is no TParamItem both give null, so callers treat the two
  // alike as "no value".
  return chain != nullptr ? dynamic_cast<const TParamItem*>(chain->findByName(name)) : nullptr;
}

std::string displayText(const TChainItem* chain) { return platform::fromWide(getChainDisplayText(chain)); }

bool hasField(const TChainItem* chain, std::string_view name) { return findParam(chain, name) != nullptr; }

}  // namespace

std::int32_t readIdAsString(TQERNConnector& connector) {
  // The number is read as 64 bits and only then narrowed, so that 2147483648 raises instead of
  // turning into a negative id.
  const std::int64_t value = connector.readIntAsString();
  if (value < INT32_MIN || value > INT32_MAX) throw QERNException(SQERNInvalidProtocolData);
  return static_cast<std::int32_t>(value);
}

void writeIdAsWord(TQERNConnector& connector, std::int32_t value, const char* what) {
  if (value == -1) {
    connector.writeWord(kWordNone);
    return;
  }
  // 65535 is refused because on the wire it would read as "none". Negative ids other than -1 are
  // refused too, so a local id such as -4 must be mapped or replaced before it gets here.
  if (value < 0 || value >= kWordNone) {
    throw QERNException(SQERNWordOutOfRange + std::string(what) + ": " + std::to_string(value));
  }
  connector.writeWord(static_cast<std::uint16_t>(value));
}

// ---- TQERNTransactionItem -------------------------------------------------------------------------------

void TQERNTransactionItem::sendOnline(TQERNDatabaseOwner* /*owner*/, TQERNConnectorDatabase& connector) {
  // Nothing beyond the confirmation is read here. An item whose answer carries more, such as a
  // lock id or returned values, has to override this, or the rest would stay unread in the
  // connection.
  writeRequest(connector);
  connector.receiveOk();
}

void TQERNTransactionItem::reportSyncError() {
  if (!appliedOnline) TQERNCommunicationItem::reportSyncError();
}

void TQERNTransactionItem::markOnline() {
  sentOnline = true;
  appliedOnline = true;
  setOnlineUnchecked(true);
}

// ---- TQERNTransactionItemList ---------------------------------------------------------------------------

TQERNTransactionItemList::~TQERNTransactionItemList() { clear(); }

void TQERNTransactionItemList::add(TQERNTransactionItem* item) {
  // A null item is stored as well, which is why clear and the loops over siblings have to cope
  // with null entries.
  items_.push_back(item);
  if (item != nullptr) item->siblings = this;
}

void TQERNTransactionItemList::clear() {
  std::vector<TQERNTransactionItem*> items;
  // The entries are moved out first, so the list is already empty while its items are being freed,
  // and anything that reaches back to it meets no half-freed entries.
  items.swap(items_);
  for (TQERNTransactionItem* item : items) {
    if (item == nullptr) continue;
    // An item whose freeing is deferred can outlive the list, so its pointer to the list is cut
    // before it is freed.
    item->siblings = nullptr;
    try {
      item->freeDeferred();
    } catch (const std::exception& e) {
      // clear also runs from the destructor, so an exception from one item is reported here and
      // the loop goes on to free the others.
      QERNreportException(e, nullptr, false);
    }
  }
}

// ---- Chain helpers --------------------------------------------------------------------------------------

TChainItem* whereFromValues(const TChainItem* values) {
  TChainItem* head = nullptr;
  for (const TChainItem* item = values; item != nullptr; item = item->next) {
    const auto* param = dynamic_cast<const TParamItem*>(item);
    if (param == nullptr) continue;
    // Each condition is put in front of the previous ones, so values a=1, b=2 give b=2, a=1. The
    // new items carry no reference: a caller that uses the chain only for a while must add one and
    // release it afterwards.
    head = new TWhereItem(item->name, head, param->valueType, param->value(), "=");
  }
  return head;
}

TChainItem* mergeChain(TChainItem* chain, const TChainItem* other, bool asWhere) {
  // Appended items get the count of the chain's head, so that later releases of the chain treat
  // them like the items already there. For a null chain the count is 0, and the setter that
  // receives the result adds the first reference.
  const std::int32_t references = chain != nullptr ? chain->refCount : 0;
  for (const TChainItem* item = other; item != nullptr; item = item->next) {
    const auto* param = dynamic_cast<const TParamItem*>(item);
    if (param == nullptr) continue;
    if (auto* found = chain != nullptr ? dynamic_cast<TParamItem*>(chain->findByName(item->name)) : nullptr) {
      // The item is changed in place, so every holder of this chain sees the new value. Merging
      // id=120, stamp=9 into id=-3, name=A gives id=120, name=A, stamp=9.
      found->setValue(param->value());
      found->valueType = param->valueType;
      continue;
    }
    TChainItem* added = asWhere ? static_cast<TChainItem*>(new TWhereItem(item->name, nullptr, param->valueType,
                                                                          param->value(), "="))
                                : new TParamItem(item->name, nullptr, param->valueType, param->value());
    added->refCount = references;
    chain = appendChainItem(chain, added);
  }
  return chain;
}

void repointWhereChain(TChainItem* whereChain, const std::string& tableName, const std::string& idField,
                       const TQERNTransactionItemList* siblings, const TQERNTransactionItem* self) {
  if (whereChain == nullptr || siblings == nullptr) return;
  auto* target = dynamic_cast<TParamItem*>(whereChain->findByName(idField));
  if (target == nullptr) return;
  for (TQERNTransactionItem* item : *siblings) {
    const auto* update = dynamic_cast<const TQERNTransactionUpdate*>(item);
    if (update == nullptr || item == self || !isSameName(update->tableName, tableName)) continue;
    const auto* from = dynamic_cast<const TParamItem*>(update->reindexWhere());
    const auto* to = dynamic_cast<const TParamItem*>(update->reindexValue());
    // Only the values are compared, not the field names. If an earlier insert holds -3 in
    // reindexWhere and 120 in reindexValue, a condition with the value -3 becomes 120. The first
    // match ends the search, so the new value is not translated a second time.
    if (from == nullptr || to == nullptr || from->value() != target->value()) continue;
    target->setValue(to->value());
    return;
  }
}

// ---- TQERNTransactionLock -------------------------------------------------------------------------------

TQERNTransactionLock::TQERNTransactionLock(TQERNDatabaseOwner* owner)
    : TQERNTransactionItem(owner), lock_(std::make_unique<TQERNLock>(std::string(), nullptr, 0, 0)) {}

TQERNTransactionLock::TQERNTransactionLock(TQERNDatabaseOwner* owner, std::string tableName, TChainItem* whereChain,
                                           std::uint16_t lockMode, std::uint16_t lockOwnerId)
    : TQERNTransactionItem(owner),
      lock_(std::make_unique<TQERNLock>(std::move(tableName), whereChain, lockMode, lockOwnerId)) {}

TQERNTransactionLock::~TQERNTransactionLock() = default;

void TQERNTransactionLock::writeRequest(TQERNConnectorDatabase& connector) {
  // The lock is fetched through lockNotification because lock_ is null once applyLocal has handed
  // the lock to the owner.
  const TQERNLock* lock = lockNotification();
  connector.writeString("LOCK");
  connector.writeWord(lock->lockMode);
  connector.writeString(lock->tableName);
  connector.writeWord(lock->lockOwnerId);
  writeChain(connector, lock->whereChain());
}

void TQERNTransactionLock::sendOnline(TQERNDatabaseOwner* owner, TQERNConnectorDatabase& connector) {
  writeRequest(connector);
  connector.receiveOk();
  TQERNLock* lock = lockNotification();
  const std::int32_t newId = connector.readWord();
  // The mapping must be stored before lockId is overwritten, since it needs the old id. With local
  // id -4 and server id 17 the map gets -4 to 17, and an unlock created with -4 can later send 17.
  if (lock->lockId < 0 && owner != nullptr) owner->dataLayerState().rowIds.set(lock->lockId, newId);
  lock->lockId = newId;
}

void TQERNTransactionLock::writeToStorage(TQERNConnectorDatabase& connector) {
  connector.writeString(lockNotification()->tableName);
  writeChain(connector, lockNotification()->whereChain());
}

void TQERNTransactionLock::readFromStorage(TQERNConnectorDatabase& connector) {
  TQERNLock* lock = lockNotification();
  lock->tableName = connector.readString();
  lock->setWhereChain(getChainItem(connector));
}

void TQERNTransactionLock::onRejected(TQERNDatabaseOwner* owner) {
  if (owner == nullptr || handedOver_ == nullptr) return;
  // Ownership comes back from the owner's list, so the lock is destroyed when this method ends.
  // That is why handedOver_ is cleared, and why the table releases its rows while held still keeps
  // the object alive. A lock the owner no longer lists gives null and nothing is released.
  std::unique_ptr<TQERNLock> held = extractLockNotification(*owner, handedOver_);
  if (held == nullptr) return;
  handedOver_ = nullptr;
  if (TQERNTableObject* table = owner->resolveTableObject(held->tableName)) table->releaseLock(held.get());
}

void TQERNTransactionLock::applyServerValues(TQERNDatabaseOwner* owner) {
  TQERNLock* lock = lockNotification();
  if (owner == nullptr || lock == nullptr) return;
  repointWhereChain(lock->whereChain(), lock->tableName, owner->generatedIdFieldName(lock->tableName), siblings, this);
}

void TQERNTransactionLock::applyLocal(TQERNDatabaseOwner* owner) {
  if (owner == nullptr || lock_ == nullptr) return;
  TQERNDataLayerState& state = owner->dataLayerState();
  addLine(state.log, "QERNRemote : locking  " + lock_->tableName + " " + std::to_string(lock_->lockId) + " " +
                         displayText(lock_->whereChain()));
  // The raw pointer is saved before the move, which leaves lock_ null. The log line above needs
  // lock_ too, so it also has to come first. A second call finds lock_ null and does nothing.
  handedOver_ = lock_.get();
  addLockNotification(*owner, std::move(lock_));
}

// ---- TQERNTransactionUnLock -----------------------------------------------------------------------------

TQERNTransactionUnLock::TQERNTransactionUnLock(TQERNDatabaseOwner* owner, std::string tableName, std::int32_t lockId)
    : TQERNTransactionLock(owner) {
  // The base constructor has already made an empty lock, which is filled in here. As applyLocal
  // does nothing for an unlock, this object stays owned by the item and never enters the owner's
  // lock list.
  lock_->tableName = std::move(tableName);
  lock_->lockId = lockId;
}

void TQERNTransactionUnLock::writeRequest(TQERNConnectorDatabase& connector) {
  TQERNLock* lock = lockNotification();
  std::int32_t id = lock->lockId;
  if (id < 0 && owner != nullptr) id = owner->dataLayerState().rowIds.get(id);
  // The check comes before the first write, so an id without a mapping raises while no part of the
  // request is on the wire. It also stops -1, which writeIdAsWord would let through as "none".
  if (id < 0) throw QERNException(SQERNWordOutOfRange + std::string("lockId: ") + std::to_string(id));
  connector.writeString("UNLOCK");
  connector.writeString(lock->tableName);
  writeIdAsWord(connector, id, "lockId");
}

void TQERNTransactionUnLock::sendOnline(TQERNDatabaseOwner* owner, TQERNConnectorDatabase& connector) {
  TQERNLock* lock = lockNotification();
  const std::int32_t oldId = lock->lockId;
  std::int32_t id = oldId;
  TQERNIdMap* rows = owner != nullptr ? &owner->dataLayerState().rowIds : nullptr;
  if (id < 0 && rows != nullptr) id = rows->get(id);
  // An id that is still negative has no known server id, so nothing is sent and the call ends
  // normally, whereas writeRequest raises in the same case.
  if (id >= 0) {
    connector.writeString("UNLOCK");
    connector.writeString(lock->tableName);
    writeIdAsWord(connector, id, "lockId");
    connector.receiveOk();
  }
  // The mapping is dropped only after the confirmation was read. For -4 mapped to 17, oldId -4 is
  // looked up and the entry is removed by 17.
  if (oldId < 0 && rows != nullptr && rows->contains(oldId)) rows->removeByServerId(id);
}

void TQERNTransactionUnLock::writeToStorage(TQERNConnectorDatabase& connector) {
  TQERNTransactionLock::writeToStorage(connector);
  connector.writeIntAsString(lockNotification()->lockId);
}

void TQERNTransactionUnLock::readFromStorage(TQERNConnectorDatabase& connector) {
  TQERNTransactionLock::readFromStorage(connector);
  lockNotification()->lockId = connector.hasIncomingData() ? readIdAsString(connector) : -1;
}

// ---- TQERNTransactionUpdate -----------------------------------------------------------------------------

TQERNTransactionUpdate::TQERNTransactionUpdate(TQERNDatabaseOwner* owner) : TQERNTransactionItem(owner) {}

TQERNTransactionUpdate::TQERNTransactionUpdate(TQERNDatabaseOwner* owner, std::string tableName,
                                               TChainItem* whereChain, TChainItem* valuesChain, TChainItem* oldValues)
    : TQERNTransactionItem(owner), tableName(std::move(tableName)) {
  // The setters give up the chain held before, which works here because chains_ starts out all
  // null. The action is derived last, since it depends on which chains are set.
  setWhereChain(whereChain);
  setValuesChain(valuesChain);
  setOldValues(oldValues);
  deriveAction();
}

TQERNTransactionUpdate::~TQERNTransactionUpdate() {
  for (TChainItem*& chain : chains_) releaseAndNil(chain);
}

void TQERNTransactionUpdate::setChain(int index, TChainItem* chain) { replaceChain(chains_[index], chain); }

// Old values play no part in the choice. The chain setters do not call this, so code that adds or
// removes a where or values chain has to call it afterwards to keep action in step.
void TQERNTransactionUpdate::deriveAction() {
  const bool where = whereChain() != nullptr;
  const bool values = valuesChain() != nullptr;
  action = where && values ? qaUpdate : values ? qaInsert : where ? qaDelete : qaNone;
}

std::string TQERNTransactionUpdate::getItemName() {
  // The array is indexed by the action's number, so its order must follow qaNone, qaInsert,
  // qaUpdate, qaDelete, as must the words in writeRequest.
  static constexpr const char* kActions[] = {"", "INSERT", "UPDATE", "DELETE"};
  std::string text = "(" + std::to_string(itemId) + ") " + kActions[action] + " " + tableName + " " +
                     displayText(valuesChain());
  if (whereChain() != nullptr) text += " WHERE " + displayText(whereChain());
  return text;
}

void TQERNTransactionUpdate::writeRequest(TQERNConnectorDatabase& connector) {
  static constexpr const char* kWords[] = {"", "insert", "update", "delete"};
  // The mapped id is kept in the item, not just written: sendOnline later removes the mapping by
  // this server id. With -7 mapped to 31, 31 is sent and stored; an id still negative is sent as
  // 0.
  if (localRowId < 0 && owner != nullptr) localRowId = owner->dataLayerState().rowIds.get(localRowId);
  if (action != qaNone) connector.writeString(kWords[action]);
  writeIdAsWord(connector, requestNumber, "requestNumber");
  connector.writeString(tableName);
  writeIdAsWord(connector, localRowId < 0 ? 0 : localRowId, "localRowId");
  if (valuesChain() != nullptr) writeChain(connector, valuesChain());
  if (whereChain() != nullptr) writeChain(connector, whereChain());
}

void TQERNTransactionUpdate::sendOnline(TQERNDatabaseOwner* owner, TQERNConnectorDatabase& connector) {
  writeRequest(connector);
  if (connector.receiveConfirmation(false) != 1) {
    // The refusal's feedback is read before the error is raised, because it follows in the stream
    // and may bring the server's current values, which onRejected needs.
    readRejectedFeedback(connector, nullptr);
    connector.raiseLastError();
  }
  changeId = readIdAsString(connector);
  // Returned values are on the wire only when values were sent, so this condition must match
  // writeRequest. For change id -1 they are still read, to keep the stream in step, and dropped
  // afterwards.
  if (valuesChain() != nullptr) setReturnedValues(getParamItem(connector));
  if (changeId == -1) setReturnedValues(nullptr);
  if (action == qaInsert) {
    insertText = connector.readString();
  } else {
    insertText.clear();
  }
  if (owner != nullptr) owner->dataLayerState().rowIds.removeByServerId(localRowId);
}

void TQERNTransactionUpdate::readAcceptedFeedback(TQERNConnectorDatabase& connector,
                                                  TQERNCommunicationTransactionList* /*list*/) {
  const std::string table = connector.readString();
  // The answer is matched to the item by table name alone. A different name means that reading has
  // slipped against the order of the requests, and everything read after it would land in the
  // wrong items.
  if (table != tableName) {
    throw QERNException(SQERNFeedbackOutOfSync + table + ", but it should be " + tableName);
  }
  connector.readString();
  changeId = readIdAsString(connector);
  // The server's answer mirrors the request: a where part only if a where chain was sent, a values
  // part only if values were. Changing either chain between sending and reading would shift all
  // later reads.
  if (whereChain() != nullptr) setReturnedWhere(getParamItem(connector));
  if (valuesChain() != nullptr) setReturnedValues(getParamItem(connector));
  if (changeId == -1) {
    setReturnedValues(nullptr);
  } else {
    // The held returned values become the tail of the new item. For change id 57 the chain starts
    // with _changeid=57, and applyServerValues thereby carries the change id into the values chain
    // and the cached row.
    setReturnedValues(new TParamItem("_changeid", returnedValues(), static_cast<std::int64_t>(changeId)));
  }
}

void TQERNTransactionUpdate::readRejectedFeedback(TQERNConnectorDatabase& connector,
                                                  TQERNCommunicationTransactionList* /*list*/) {
  const std::string table = connector.readString();
  if (table != tableName) {
    throw QERNException(SQERNFeedbackOutOfSync + table + ", but it should be " + tableName);
  }
  // Without this mark no values follow, so the old values stay and valuesReceived remains as it
  // was.
  if (connector.readByte() != 1) return;
  TChainItem* current = getParamItem(connector);
  if (appliedOnline && oldValues() != nullptr) {
    // The old values become what the server holds differently from them.
    TChainItem* differing = nullptr;
    // Old values name=A, qty=5 and received values name=A, qty=7, color=red leave qty=7,
    // color=red. If nothing differs, the old values end up empty.
    for (const TChainItem* item = current; item != nullptr; item = item->next) {
      const auto* received = dynamic_cast<const TParamItem*>(item);
      const TParamItem* held = findParam(oldValues(), item->name);
      if (received == nullptr || (held != nullptr && held->value() == received->value())) continue;
      differing = appendChainItem(differing, received->clone());
    }
    // The received chain was never given a reference, so it is freed directly; what is still
    // needed lives on in the clones. In the other branch setOldValues takes it over instead.
    freeChain(current);
    setOldValues(differing);
  } else {
    setOldValues(current);
  }
  // This makes revertLocal do nothing and lets onRejected publish the server's values, even for an
  // item applied online.
  valuesReceived = true;
}

void TQERNTransactionUpdate::writeToStorage(TQERNConnectorDatabase& connector) {
  connector.writeString(tableName);
  writeChain(connector, whereChain());
  writeChain(connector, valuesChain());
  writeChain(connector, oldValues());
  connector.writeString(insertText);
}

void TQERNTransactionUpdate::readFromStorage(TQERNConnectorDatabase& connector) {
  tableName = connector.readString();
  setWhereChain(getChainItem(connector));
  setValuesChain(getChainItem(connector));
  setOldValues(getChainItem(connector));
  insertText = connector.readString();
  // The action is not stored, so it is worked out again from the chains just read. The row id and
  // request number are not stored either and start again at "none".
  deriveAction();
  localRowId = -1;
  requestNumber = -1;
}

void TQERNTransactionUpdate::prepareKey(TQERNDatabaseOwner* owner) {
  if (owner == nullptr) return;
  const std::string key = owner->keyFieldName(tableName, false);
  // The where chain comes first, so an update that changes the key is still identified by the old
  // key. An insert has no where chain and takes the key from its values.
  const TChainItem* source = hasField(whereChain(), key) ? whereChain() : valuesChain();
  keyValue = getChainValue(textEncodingOf(owner), source, key);
}

bool TQERNTransactionUpdate::getKey(std::string& table, std::string& key) {
  table = tableName;
  // This hands out what prepareKey stored, so prepareKey has to run first.
  key = keyValue;
  return true;
}

void TQERNTransactionUpdate::applyLocal(TQERNDatabaseOwner* owner) {
  if (owner == nullptr) return;
  TQERNTableObject* table = owner->resolveTableObject(tableName);
  if (table != nullptr) {
    // The reindex chains are set once the server's values were taken. Cached rows are then moved
    // to the new id before the change is applied to them.
    if (reindexWhere() != nullptr && reindexValue() != nullptr) table->repointRows(reindexWhere(), reindexValue(), 9);
    table->applyChange(whereChain(), valuesChain(), action, oldValues());
  }
  // The change is recorded even when no table object is found. An insert passes no old values, as
  // it has no where chain.
  owner->recordChange(table, tableName, 1, 0, whereChain() != nullptr ? oldValues() : nullptr, valuesChain(),
                      whereChain());
}

void TQERNTransactionUpdate::revertLocal(TQERNDatabaseOwner* owner) {
  // Once the server's current values have arrived, undoing is left to onRejected, which puts those
  // values in place instead of the old ones.
  if (owner == nullptr || valuesReceived) return;
  TQERNTableObject* table = owner->resolveTableObject(tableName);
  if (table == nullptr) return;
  // The row is looked for by the values this item wrote, because those are what the cache holds
  // now. The chain starts without a reference, so one is held for the call and the guard releases
  // it even if rowChange throws.
  TChainItem* where = whereFromValues(valuesChain());
  addRef(where);
  TScopeGuard releaseOnExit([&] { release(where); });
  // An insert is undone with a where and no values, a delete with values and no where: the mirror
  // image of the chains each of them was made from.
  switch (action) {
    case qaInsert: table->rowChange(tableName, where, nullptr, where, nullptr); break;
    case qaUpdate: table->rowChange(tableName, where, valuesChain(), oldValues(), oldValues()); break;
    case qaDelete: table->rowChange(tableName, nullptr, oldValues(), nullptr, oldValues()); break;
    default: break;
  }
}

void TQERNTransactionUpdate::repointWhere(TQERNDatabaseOwner& owner) {
  repointWhereChain(whereChain(), tableName, owner.generatedIdFieldName(tableName), siblings, this);
}

void TQERNTransactionUpdate::applyServerValues(TQERNDatabaseOwner* owner) {
  if (owner == nullptr) return;
  const std::string key = owner->keyFieldName(tableName, false);
  const std::string idField = owner->generatedIdFieldName(tableName);
  // This has to come first, because the where chain is used below to find the record and the row.
  repointWhere(*owner);

  if (valuesChain() != nullptr && (returnedValues() != nullptr || changeId == -1)) {
    const TParamItem* keyItem = findParam(valuesChain(), key);
    if (keyItem == nullptr) keyItem = findParam(whereChain(), key);
    // The key is taken as the row has it locally, before the merges at the end overwrite it. An
    // insert with id=-3 that gets id=120 back, where id is both key and generated id, leaves
    // reindexWhere id=-3 and reindexValue id=120 for later siblings to find.
    setReindexWhere(keyItem != nullptr ? new TWhereItem(key, nullptr, keyItem->valueType, keyItem->value(), "=")
                                       : nullptr);
    const TParamItem* idItem = findParam(changeId == -1 ? oldValues() : returnedValues(), idField);
    setReindexValue(idItem != nullptr ? new TParamItem(idField, nullptr, idItem->valueType, idItem->value()) : nullptr);
    TChainItem* where = reindexWhere() != nullptr ? reindexWhere() : whereChain();
    // This is reached with null by an insert whose values lack the key field, as it has no where
    // chain to fall back on.
    if (where == nullptr) throw QERNException(SQERNCantProceedReturnUpdates);
    owner->updateRecord(tableName, where, returnedValues());
  }

  TQERNTableObject* table = owner->resolveTableObject(tableName);
  if (changeId == -1) {
    setReturnedValues(nullptr);
  } else if (table != nullptr && returnedValues() != nullptr) {
    if (action == qaInsert) {
      // A copy is needed because the values chain itself is merged with the server's values
      // further down, while the old values must keep what was inserted locally.
      setOldValues(copyChain(valuesChain()));
      owner->rowInserted(tableName, valuesChain());
    }
    // Later sources win: old qty=5, color=red, then values qty=7, then returned stamp=9 give
    // qty=7, color=red, stamp=9. Merging starts from a copy, so the old values passed to rowChange
    // stay as they were.
    TChainItem* merged = mergeChain(mergeChain(copyChain(oldValues()), valuesChain(), false), returnedValues(), false);
    addRef(merged);
    TScopeGuard releaseOnExit([&] { release(merged); });
    table->rowChange(tableName, whereChain() != nullptr ? whereChain() : reindexWhere(), merged, oldValues(),
                     returnedValues());
  }
  // These merges come last, since everything above needs the values from before the answer.
  // Merging into an existing chain returns the same head, so the setter changes nothing and the
  // reference count stays right.
  setWhereChain(mergeChain(whereChain(), returnedWhere(), true));
  setValuesChain(mergeChain(valuesChain(), returnedValues(), false));
  setOldValues(mergeChain(oldValues(), returnedWhere(), false));
}

void TQERNTransactionUpdate::onAccepted(TQERNDatabaseOwner* owner) {
  // Items in a transaction list are left out here; the rest of this method serves a change that
  // was sent on its own.
  if (owner == nullptr || transactionList() != nullptr) return;
  if (reindexWhere() != nullptr) throw QERNException(SQERNReindexWhereExists);
  const std::string key = owner->keyFieldName(tableName, false);
  TChainItem* found = whereChain() != nullptr ? whereChain()->findByName(key) : nullptr;
  TChainItem* where = nullptr;
  // Only the key condition is wanted, so the clone's link is cut and no other condition of the
  // where chain comes along.
  if (found != nullptr) {
    where = found->clone();
    where->next = nullptr;
  } else {
    const TParamItem* value = findParam(valuesChain(), key);
    where = new TWhereItem(key, nullptr, value != nullptr ? value->valueType : kQERNValueString,
                           value != nullptr ? value->value() : std::string_view(kQERNNulString), "=");
  }
  // For key 120 and change id 57 the chain asks for id=120 and _changeid=57.
  appendChainItem(where, new TWhereItem("_changeid", nullptr, static_cast<std::int64_t>(changeId), "="));
  setReindexWhere(where);

  TChainItem* parameters =
      changeId == -1 ? nullptr : new TParamItem("_changeid", nullptr, static_cast<std::int64_t>(changeId));
  addRef(parameters);
  TChainItem* record = nullptr;
  {
    TScopeGuard releaseOnExit([&] { release(parameters); });
    record = owner->readRecord(tableName, reindexWhere(), parameters);
  }
  if (record != nullptr) {
    addRef(record);
    TScopeGuard releaseOnExit([&] { release(record); });
    // A record that already shows this change id contains the change, so it is not applied again.
    // With change id -1 there is nothing to compare, and the change is always made.
    if (changeId == -1 || getChainValue(textEncodingOf(owner), record, "_changeid") != std::to_string(changeId)) {
      changeRecord(*owner, action, tableName, record, reindexWhere());
    }
  }

  // Document records carry a file that follows them to the server.
  const TQERNTextEncoding encoding = textEncodingOf(owner);
  const auto valueOf = [encoding](const TChainItem* chain, std::string_view name, std::string_view defaultValue = {}) {
    return getChainValueNotNull(encoding, chain, name, defaultValue);
  };
  const bool sharedFiles = isSameName(tableName, "vdSharedFiles");
  // An insert that already names a size queues no upload.
  if (action == qaInsert && !hasField(valuesChain(), "size") &&
      (isSameName(tableName, "documents") || isSameName(tableName, "mailDocuments") || sharedFiles)) {
    owner->queueDocumentUpload(valueOf(valuesChain(), "localname"), valueOf(valuesChain(), "serverName"),
                               valueOf(valuesChain(), "id"));
  } else if (action == qaUpdate && sharedFiles && hasField(valuesChain(), "serverName") &&
             !hasField(valuesChain(), "size") && oldValues() != nullptr) {
    // An update may carry only the changed fields, so the local name falls back to the old values
    // and the id is taken from them. This is why old values are required here.
    owner->queueDocumentUpload(valueOf(valuesChain(), "localname", valueOf(oldValues(), "localname")),
                               valueOf(valuesChain(), "serverName"), valueOf(oldValues(), "id"));
  }
}

void TQERNTransactionUpdate::onRejected(TQERNDatabaseOwner* owner) {
  // An item applied online has something to publish only when the refusal brought the server's
  // values.
  if (owner == nullptr || (appliedOnline && !valuesReceived)) return;
  const std::string key = owner->keyFieldName(tableName, false);
  std::vector<std::unique_ptr<TQERNUpdate>> made;
  if (action == qaInsert) {
    TChainItem* where = whereFromValues(valuesChain());
    addRef(where);
    const TQERNTextEncoding encoding = textEncodingOf(owner);
    // When the keys differ, as with a local -3 against a server 120, one update cannot cover both
    // rows: the first removes the local row and is marked as a key change, the second brings in
    // the server's row. With equal keys a single update overwrites the row.
    if (getChainValue(encoding, valuesChain(), key) != getChainValue(encoding, oldValues(), key)) {
      made.push_back(std::make_unique<TQERNUpdate>(tableName, where, nullptr));
      made.back()->keyChange = true;
      made.push_back(std::make_unique<TQERNUpdate>(tableName, nullptr, oldValues()));
    } else {
      made.push_back(std::make_unique<TQERNUpdate>(tableName, where, oldValues()));
      if (oldValues() != nullptr && owner->needsGeneratedIdRevalidation(tableName)) {
        owner->queueItem(new TQERNCommunicationRevalidateTableGeneratedId(owner, tableName));
      }
    }
    release(where);
  } else if (action == qaDelete) {
    if (oldValues() != nullptr) made.push_back(std::make_unique<TQERNUpdate>(tableName, nullptr, oldValues()));
  } else if (action == qaUpdate) {
    // The new values are asked first because the cached row already carries them: if the update
    // changed key 4 to 8, the row to restore is now found under 8.
    const TParamItem* keyItem = findParam(valuesChain(), key);
    if (keyItem == nullptr) keyItem = findParam(whereChain(), key);
    TChainItem* where = keyItem != nullptr ? new TWhereItem(key, nullptr, keyItem->valueType, keyItem->value(), "=")
                                           : nullptr;
    made.push_back(std::make_unique<TQERNUpdate>(tableName, where, oldValues()));
  }
  for (auto& update : made) {
    // The mark has to be set before the update is moved to the owner, since the pointer here is
    // empty afterwards.
    update->fromTransaction = true;
    addUpdateNotification(*owner, std::move(update));
  }
}

}  // namespace vd
