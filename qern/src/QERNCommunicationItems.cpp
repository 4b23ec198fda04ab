/*
 * Implements the items exchanged with the server: their identity, lifetime, error reporting and
 * storage, a registry that finds an item class by its command name, and three concrete items. An
 * item enters the notificator registry when constructed and leaves it when destroyed. In between
 * it can be written to a string or storage connector and read back, or sent with sendOnline.
 * Freeing goes through freeDeferred or freeItem, which look at the inSend flag under the owner's
 * lock, so that an item is not deleted by freeDeferred while it is being sent.
 */
#include "qern/src/QERNCommunicationItems.h"

#include <algorithm>
#include <mutex>

#include "lib/common/tools.h"
#include "platform/CodePage.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNGarbageCollection.h"
#include "qern/src/QERNInit.h"

namespace vd {

namespace {

// Atomic because items may be created on several threads; it is incremented before use, so the
// first item gets id 1.
std::atomic<std::int32_t> lastItem{0};

struct TClassRegistry {
  std::mutex lock;
  std::vector<TQERNComItemClass> classes;
};

TClassRegistry& classRegistry() {
  // Built on first use, so classes can be registered during the static initialisation of other
  // source files too.
  static TClassRegistry registry;
  return registry;
}

// Runs the check under the owner's lock when the owner has one.
template <class F>
void underOwnerLock(TQERNDatabaseOwner* owner, F&& f) {
  // The mutex is recursive, so a thread that already holds the owner's lock can come through here
  // again. Without an owner or a lock the check simply runs unguarded.
  std::recursive_mutex* lock = owner != nullptr ? owner->itemLock() : nullptr;
  if (lock == nullptr) {
    f();
    return;
  }
  std::lock_guard guard(*lock);
  f();
}

}  // namespace

// Rejects a number outside 32 bits instead of cutting it: 2147483647 is returned, 2147483648
// throws.
std::int32_t readInt32AsString(TQERNConnector& connector) {
  const std::int64_t value = connector.readIntAsString();
  if (value < INT32_MIN || value > INT32_MAX) throw QERNException(SQERNInvalidProtocolData);
  return static_cast<std::int32_t>(value);
}

// ---- TQERNCommunicationItem -----------------------------------------------------------------------------

TQERNCommunicationItem::TQERNCommunicationItem(TQERNDatabaseOwner* owner) : itemId(++lastItem), owner(owner) {
  // Runs in the base constructor, when the derived part of the item does not exist yet; whoever
  // reaches the item through the registry at this moment must not count on its overrides.
  QERNNotificatorRegistry().add(this);
}

// An exception leaving a destructor would end the program, so a failure to unregister is only
// reported.
TQERNCommunicationItem::~TQERNCommunicationItem() {
  try {
    QERNNotificatorRegistry().remove(this);
  } catch (const std::exception& e) {
    QERNreportException(e, nullptr, false);
  }
}

std::int32_t TQERNCommunicationItem::lastItemId() { return lastItem.load(); }

std::string TQERNCommunicationItem::getItemName() { return className(); }

// An item without sub items speaks for itself. A container needs a report only if at least one sub
// item was not sent and, asked the same way, needs one; an empty container, or one whose sub items
// all went out, stays silent.
bool TQERNCommunicationItem::needsErrorReport() {
  std::vector<TQERNCommunicationItem*> items;
  if (!getSubItems(items)) return true;
  return std::any_of(items.begin(), items.end(), [](TQERNCommunicationItem* item) {
    return item != nullptr && !item->sentOnline && item->needsErrorReport();
  });
}

// False marks an item that is no container; a container overrides this, fills the vector and
// returns true, even when it has nothing to add.
bool TQERNCommunicationItem::getSubItems(std::vector<TQERNCommunicationItem*>&) { return false; }

void TQERNCommunicationItem::reportSyncError() {
  if (!needsErrorReport()) return;
  // An owner with a handler gets the item and a saved copy of it, and the user sees no message
  // from here. That holds even when the handler or the copying throws, which is reported instead.
  if (owner != nullptr && owner->hasSyncErrorHandler()) {
    try {
      owner->handleSyncError(this, saveFailedCopy());
    } catch (const std::exception& e) {
      QERNreportException(e, nullptr, true);
    }
    return;
  }
  errorMessage(kQuestionSyncError,
               platform::toWide(SQERNSyncErrorPrefix + className() + " : " + errorText));
}

void TQERNCommunicationItem::setOnline(bool flag) {
  // In strict mode the flag only goes from false to true; setting it to the value it already has
  // is allowed.
  if (QERNStrictMode() && online && !flag) throw QERNException(SQERNCantRevertOnlineFlag);
  online = flag;
}

std::string TQERNCommunicationItem::storeToString() {
  TQERNStringConnector connector;
  // Must come before writeToStorage, so that the strings are written in the encoding that belongs
  // to the owner.
  connector.setTextEncoding(textEncodingOf(owner));
  writeToStorage(connector);
  return connector.getDataString();
}

void TQERNCommunicationItem::setTransactionList(TQERNCommunicationItem* list) {
  transactionList_ = list;
  // The storage id is copied at this moment; if the list gets another id later, this has to be
  // called again. -1 stands for no list.
  listStorageId = list != nullptr ? list->storageId : -1;
}

void TQERNCommunicationItem::freeDeferred() {
  bool freeNow = false;
  underOwnerLock(owner, [&] {
    // While a send is running the item is only marked, and the deletion is left to the sending
    // side.
    if (inSend) {
      freeAfterSend = true;
      QERNNotificatorRegistry().check(this);
    } else {
      freeNow = true;
    }
  });
  // The decision is made under the lock but the deletion happens after it is released. The item
  // may be gone when this returns, so the caller must not touch it again.
  if (freeNow) freeItem(this);
}

void TQERNCommunicationItem::freeItem(TQERNCommunicationItem* item) {
  if (item == nullptr) return;
  // An item in a query is refused in either mode; one being sent is refused here only in strict
  // mode. Both tests come before the delete, so a refused item stays intact.
  if (item->inQuery) throw QERNException(SQERNDestroyingItemInQuery);
  underOwnerLock(item->owner, [&] {
    if (QERNStrictMode() && item->inSend) throw QERNException(SQERNDestroyingItemInSend);
  });
  delete item;
}

// ---- Registry of item classes ---------------------------------------------------------------------------

void registerComItemClass(const TQERNComItemClass& itemClass) {
  TClassRegistry& registry = classRegistry();
  // Held over both the search and the insertion, so two threads cannot register the same name at
  // once. A duplicate throws and leaves the registry as it was.
  std::lock_guard guard(registry.lock);
  for (const TQERNComItemClass& known : registry.classes) {
    if (isSameName(known.commandName, itemClass.commandName)) {
      throw Exception("Object type " + itemClass.commandName + " created");
    }
  }
  registry.classes.push_back(itemClass);
}

std::optional<TQERNComItemClass> findComItemClass(std::string_view commandName) {
  TClassRegistry& registry = classRegistry();
  std::lock_guard guard(registry.lock);
  for (const TQERNComItemClass& known : registry.classes) {
    // Returns a copy made under the lock, which stays valid when a later registration moves the
    // vector's elements.
    if (isSameName(known.commandName, commandName)) return known;
  }
  return std::nullopt;
}

// To be called once, since registering a name a second time throws.
void QERNRegisterCommunicationItemClasses() {
  registerComItemClass(comItemClassOf<TQERNCommunicationExceptionItem>());
  registerComItemClass(comItemClassOf<TQERNCommunicationStopTransaction>());
  registerComItemClass(comItemClassOf<TQERNCommunicationRevalidateTableGeneratedId>());
}

// ---- TQERNCommunicationExceptionItem --------------------------------------------------------------------

TQERNCommunicationExceptionItem::TQERNCommunicationExceptionItem(TQERNDatabaseOwner* owner)
    : TQERNCommunicationItem(owner) {}

TQERNCommunicationExceptionItem::TQERNCommunicationExceptionItem(TQERNDatabaseOwner* owner,
                                                                 std::unique_ptr<TExceptionStorage> report)
    : TQERNCommunicationItem(owner), report_(std::move(report)) {}

TQERNCommunicationExceptionItem::~TQERNCommunicationExceptionItem() = default;

void TQERNCommunicationExceptionItem::sendOnline(TQERNDatabaseOwner*, TQERNConnectorDatabase& connector) {
  // An item whose report has already gone out, or that never had one, sends nothing at all.
  if (report_ == nullptr) return;
  connector.writeString("EXCEPTION");
  connector.writeString(report_->text);
  if (report_->callStack != nullptr) {
    for (int i = 0; i < report_->callStack->Count(); ++i) connector.writeString(report_->callStack->Get(i));
  }
  // The number of detail lines is not sent ahead, so this string marks their end. No answer is
  // read, unlike in the other two items.
  connector.writeString(kQERNNulString);
  // Dropped only after the last write; if a write throws, the report is still there for another
  // attempt.
  report_.reset();
}

void TQERNCommunicationExceptionItem::writeToStorage(TQERNConnectorDatabase& connector) {
  // Stands in for an absent report, so that two strings are written in any case and
  // readFromStorage finds the layout it expects.
  const TExceptionStorage empty;
  const TExceptionStorage& report = report_ != nullptr ? *report_ : empty;
  connector.writeString(report.text);
  std::string lines;
  if (report.callStack != nullptr) {
    for (int i = 0; i < report.callStack->Count(); ++i) {
      if (i > 0) lines += "\r\n";
      lines += report.callStack->Get(i);
    }
  }
  // The detail lines are a diagnostic: a store keeps what one string holds.
  if (lines.size() > static_cast<std::size_t>(kQERNMaxStringLength)) lines.resize(kQERNMaxStringLength);
  connector.writeString(lines);
}

// Reads the two strings in the order writeToStorage wrote them. The new report replaces the old
// one only after both reads succeeded, and empty detail lines leave callStack null.
void TQERNCommunicationExceptionItem::readFromStorage(TQERNConnectorDatabase& connector) {
  auto report = std::make_unique<TExceptionStorage>();
  report->text = connector.readString();
  const std::string lines = connector.readString();
  if (!lines.empty()) {
    report->callStack = std::make_unique<TStringList>();
    report->callStack->SetText(lines);
  }
  report_ = std::move(report);
}

int queueStoredExceptionReports(TQERNDatabaseOwner& owner) {
  int queued = 0;
  // Takes stored reports until none is left and queues each as an item of its own; the result is
  // how many were queued.
  while (std::unique_ptr<TExceptionStorage> report = getStoredException()) {
    owner.queueItem(new TQERNCommunicationExceptionItem(&owner, std::move(report)));
    ++queued;
  }
  return queued;
}

// ---- TQERNCommunicationStopTransaction ------------------------------------------------------------------

void TQERNCommunicationStopTransaction::sendOnline(TQERNDatabaseOwner*, TQERNConnectorDatabase& connector) {
  connector.writeString("CANCELTR");
  connector.writeIntAsString(serverTransactionId);
  // The confirmation is read here, so it does not stay in the connection for the next command to
  // find.
  connector.receiveOk();
}

// ---- TQERNCommunicationRevalidateTableGeneratedId -------------------------------------------------------

void TQERNCommunicationRevalidateTableGeneratedId::sendOnline(TQERNDatabaseOwner*,
                                                              TQERNConnectorDatabase& connector) {
  connector.writeString("revalidateId");
  connector.writeString(tableName);
  connector.receiveOk();
  // The server's new id follows its confirmation, so the two reads must stay in this order.
  newId = readInt32AsString(connector);
}

void TQERNCommunicationRevalidateTableGeneratedId::writeToStorage(TQERNConnectorDatabase& connector) {
  // Only the table name is stored; newId comes with the server's answer when the item is sent.
  connector.writeString(tableName);
}

void TQERNCommunicationRevalidateTableGeneratedId::readFromStorage(TQERNConnectorDatabase& connector) {
  tableName = connector.readString();
}

void TQERNCommunicationRevalidateTableGeneratedId::onAccepted(TQERNDatabaseOwner* owner) {
  // Relies on the newId that sendOnline read, so it belongs after a successful send.
  if (owner != nullptr) owner->setTableGeneratedId(tableName, newId);
}

}  // namespace vd
