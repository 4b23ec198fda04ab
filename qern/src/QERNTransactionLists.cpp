/*
 * Sends the items of a transaction to the server as one request, passes the reply back to them,
 * and keeps lists in files so that they outlast the program. sendOnline sets the sent and done
 * flags; isValid and the destructor rely on them, the latter to decide whether the file may go.
 * The outcome reaches the items through onAccepted or onRejected. saveTransactionFile writes
 * nested item records and loadTransactionFile rebuilds the objects from them by class name, so the
 * item classes must be registered before a file is read.
 */
#include "qern/src/QERNTransactionLists.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <system_error>

#include "lib/common/commonFunctions.h"
#include "lib/common/vdSafePaths.h"
#include "lib/common/vdStreams.h"
#include "qern/src/QERNConnector.h"
#include "qern/src/QERNDatabaseOwner.h"
#include "qern/src/QERNGarbageCollection.h"
#include "qern/src/QERNLog.h"

namespace fs = std::filesystem;

namespace vd {

namespace {

// Stands at both ends of a file, and the loader compares both. Changing it makes files already
// waiting unreadable.
constexpr const char* kFileMark = "QERNTransactionFile";
// The loader accepts exactly this number, so raising it turns every stored file into a damaged one
// unless the loader learns the older layout.
constexpr std::int64_t kFileVersion = 1;
// A transaction file holds no more items than this; items of the list may have sub-items of their own
// (a remote command's record changes), which have none.
constexpr std::int64_t kMaxFileItems = 1000000;
// The list itself is depth 0, its items are depth 1 and their sub-items depth 2. A record at depth
// 2 is written with a count of 0 and refused on reading with any other.
constexpr int kMaxFileDepth = 2;

// Writes the length as four bytes, highest first, then the raw bytes: 300 bytes give 0, 0, 1, 44
// and the data. readItemRecord takes it back with readLongString.
void writeLongString(TQERNConnector& connector, const std::string& bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) throw QERNException(SQERNBufferTooBig);
  const auto length = static_cast<std::uint32_t>(bytes.size());
  for (int shift = 24; shift >= 0; shift -= 8) connector.writeByte(static_cast<std::uint8_t>(length >> shift));
  connector.writeData(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// For loops where one item's failure must not keep the remaining items from their turn.
void reportAndGoOn(const std::exception& error) { QERNreportException(error, nullptr, false); }

}  // namespace

// ---- TQERNCommunicationTransactionList ------------------------------------------------------------------

TQERNCommunicationTransactionList::TQERNCommunicationTransactionList(TQERNDatabaseOwner* owner)
    : TQERNCommunicationItem(owner), items_(std::make_unique<TQERNTransactionItemList>()) {}

// A null item list is replaced by an empty one, so items_ can be dereferenced everywhere without a
// check.
TQERNCommunicationTransactionList::TQERNCommunicationTransactionList(
    TQERNDatabaseOwner* owner, std::string fileName, bool online, bool finish, bool createOnServer,
    std::unique_ptr<TQERNTransactionItemList> items, std::int32_t localTransactionId)
    : TQERNCommunicationItem(owner),
      createOnServer(createOnServer),
      finish(finish),
      localTransactionId(localTransactionId),
      fileName(std::move(fileName)),
      items_(items != nullptr ? std::move(items) : std::make_unique<TQERNTransactionItemList>()) {
  setOnlineUnchecked(online);
  for (TQERNTransactionItem* item : *items_) {
    if (item != nullptr) item->setTransactionList(this);
  }
}

TQERNCommunicationTransactionList::~TQERNCommunicationTransactionList() {
  // A refusal whose feedback was read completely also sets sent, so a refused list loses its file
  // here too; saveFailedCopy has to run before the list is destroyed. The error code form keeps a
  // failed removal from throwing out of the destructor.
  if (sent && !fileName.empty()) {
    std::error_code ignored;
    fs::remove(fileName, ignored);
  }
  items_.reset();
}

// The returned name is just the base class's; the lines about the items are a side effect on the
// log.
std::string TQERNCommunicationTransactionList::getItemName() {
  std::string name = TQERNCommunicationItem::getItemName();
  TQERNLog* debugLog = owner != nullptr ? owner->dataLayerState().debugLog : nullptr;
  if (debugLog != nullptr) {
    for (TQERNTransactionItem* item : *items_) {
      if (item != nullptr) addLine(debugLog, "TR " + std::to_string(itemId) + " " + item->getItemName());
    }
  }
  return name;
}

bool TQERNCommunicationTransactionList::isValid() {
  if (sent || done) return true;
  ++feedbackCount;
  QERNreportInconsistency(SQERNReleaseUnsent + exceptionText);
  return false;
}

void TQERNCommunicationTransactionList::progressStep() {
  if (progress == nullptr) return;
  // The lock is shared by all progress objects, not held per list.
  std::lock_guard guard(QERNTransactionProgressLock());
  progress->step();
}

void TQERNCommunicationTransactionList::sendOnline(TQERNDatabaseOwner* owner, TQERNConnectorDatabase& connector) {
  // Both flags are set although nothing went out, so that isValid accepts the list and the
  // destructor removes its file.
  if (!finish && items_->empty()) {
    done = true;
    sent = true;
    return;
  }
  // Checked before the first byte is written, so a cancel at this point leaves the connection
  // untouched.
  if (cancelRequested) throw EAbort();
  TQERNIdMap& transactions = owner->dataLayerState().transactionIds;
  std::int32_t serverId = -1;
  // Creating demands that the local id has no server id yet. Continuing with an unknown local id
  // becomes a creation instead, and the flag is changed on the object because the command below
  // and the layout of the reply both depend on it.
  if (createOnServer) {
    if (transactions.contains(localTransactionId)) {
      throw QERNException(SQERNTransactionExists + std::to_string(localTransactionId) + " already exists!");
    }
  } else if (transactions.contains(localTransactionId)) {
    serverId = transactions.get(localTransactionId);
  } else {
    createOnServer = true;
  }

  const auto count = static_cast<std::int64_t>(items_->size());
  // The total allows three steps per item, of which this method makes up to two, one for the
  // request and one for the feedback: 10 items give a total of 30 and at most 20 steps here. A
  // failing display is reported and does not stop the sending.
  try {
    if (progress != nullptr) {
      progress->setTotal(static_cast<int>(3 * count));
    } else {
      owner->reportProgressTotal(static_cast<int>(3 * count));
    }
  } catch (const std::exception& e) {
    reportAndGoOn(e);
  }

  if (createOnServer) {
    connector.writeString("CREATETR");
  } else {
    connector.writeString("STARTTR");
    writeIdAsWord(connector, serverId, "serverTransactionId");
  }
  for (TQERNTransactionItem* item : *items_) {
    if (item == nullptr) {
      if (QERNStrictMode()) throw QERNException(SQERNUpdatesAreNil);
      continue;
    }
    item->writeRequest(connector);
    progressStep();
    if (cancelRequested) throw EAbort();
  }
  // After STOPTR the id mapping stays, so a later list with the same local id continues the
  // transaction with STARTTR.
  connector.writeString(finish ? "FINISHTR" : "STOPTR");
  connector.writeBoolean(true);

  // Feedback that does not match the items cannot be read: the line is out of step and is dropped.
  auto checkCount = [&](std::int64_t serverCount) {
    if (serverCount == count) return;
    connector.disconnect();
    throw QERNException(SQERNIncorrectItemCount + std::to_string(count) + " and server " + std::to_string(serverCount));
  };
  // On a refusal the feedback of the items is read before the error is raised, because unread
  // bytes would be taken for the next reply. If the count check throws, sent stays false and the
  // file is kept.
  if (connector.receiveConfirmation(false) != 1) {
    done = false;
    checkCount(connector.readIntAsString());
    // Raised after each item's feedback, so it tells how far the reading came: when the third item
    // throws, it stays at 2.
    answeredCount = 0;
    for (TQERNTransactionItem* item : *items_) {
      if (item != nullptr) item->readRejectedFeedback(connector, this);
      ++answeredCount;
      progressStep();
    }
    sent = true;
    // Has to throw, since the code below reads the layout of an accepted reply.
    connector.raiseLastError();
  }
  // The server sends the new id ahead of the item count and only for CREATETR, so this read must
  // come first and depend on the same flag as the command.
  if (createOnServer) {
    serverTransactionId = connector.readWord();
    transactions.set(localTransactionId, serverTransactionId);
  } else {
    serverTransactionId = serverId;
  }
  checkCount(connector.readIntAsString());
  answeredCount = 0;
  for (TQERNTransactionItem* item : *items_) {
    if (item != nullptr) item->readAcceptedFeedback(connector, this);
    ++answeredCount;
    progressStep();
  }
  connector.receiveOk();
  // Dropped only after the final confirmation. For a list that both creates and finishes, this
  // takes away the mapping set a few steps earlier, and the local id is free for a new creation.
  if (finish) transactions.removeByServerId(serverTransactionId);
  // Set before the notification and the cancel check, so that an EAbort from the latter still
  // leaves the list marked as sent.
  done = true;
  sent = true;
  QERNNotificatorRegistry().check(this);
  if (progress != nullptr && progress->cancelled()) throw EAbort();
}

// readFromStorage depends on this order of fields. The file goes in without its folder, which is
// worked out anew on reading.
void TQERNCommunicationTransactionList::writeToStorage(TQERNConnectorDatabase& connector) {
  connector.writeIntAsString(localTransactionId);
  connector.writeBoolean(createOnServer);
  connector.writeBoolean(finish);
  connector.writeString(fileName.empty() ? std::string() : fs::path(fileName).filename().string());
}

void TQERNCommunicationTransactionList::readFromStorage(TQERNConnectorDatabase& connector) {
  localTransactionId = readIdAsString(connector);
  createOnServer = connector.readBoolean();
  finish = connector.readBoolean();
  fileName.clear();
  if (!connector.hasIncomingData()) return;
  const std::string name = connector.readString();
  // The name comes from stored data and must be a plain file name. The destructor deletes this
  // file and saveFailedCopy copies it, so a path leading out of the folder would touch foreign
  // files. An unfit name leaves the list without a file.
  if (name.empty() || !isConfinedName(name) || name.find_first_of("/\\") != std::string::npos) return;
  const fs::path path =
      getTransactionFolder(owner != nullptr ? owner->pool() : nullptr, TQERNTransactionFolder::query) / name;
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) fileName = path.string();
}

// The original stays in place, and each failure yields an empty path instead of an exception.
std::string TQERNCommunicationTransactionList::saveFailedCopy() {
  std::error_code ec;
  if (fileName.empty() || !fs::is_regular_file(fileName, ec)) return {};
  const fs::path folder =
      getTransactionFolder(owner != nullptr ? owner->pool() : nullptr, TQERNTransactionFolder::failed);
  fs::create_directories(folder, ec);
  const std::string name = fs::path(fileName).filename().string();
  fs::path target = folder / name;
  std::random_device random;
  while (fs::exists(target, ec)) target = folder / (std::to_string(random() % 10000000) + "-" + name);
  // Without options copy_file refuses an existing target, so a file that appeared since the check
  // above is not overwritten.
  if (!fs::copy_file(fileName, target, ec) || ec) return {};
  return target.string();
}

// The pointers still belong to the list; writeItemRecord uses them to store the items.
bool TQERNCommunicationTransactionList::getSubItems(std::vector<TQERNCommunicationItem*>& items) {
  items.clear();
  for (TQERNTransactionItem* item : *items_) {
    if (item != nullptr) items.push_back(item);
  }
  return true;
}

void TQERNCommunicationTransactionList::addSubItem(TQERNCommunicationItem* item) {
  auto* transactionItem = dynamic_cast<TQERNTransactionItem*>(item);
  if (transactionItem == nullptr) throw QERNException("QERN: Only transaction items belong to a transaction");
  // The list holds the item from here on; readItemRecord has given up its own pointer.
  items_->add(transactionItem);
  transactionItem->setTransactionList(this);
}

void TQERNCommunicationTransactionList::onAccepted(TQERNDatabaseOwner* owner) {
  if (owner == nullptr) return;
  if (online) {
    TQERNTransactionManager& manager = owner->dataLayerState().transactionManager;
    if (manager.current() != nullptr) manager.end(manager.current(), true);
    // Progress starts on a new scale here, with one step per item for the local pass.
    if (progress != nullptr) progress->setTotal(static_cast<int>(items_->size()));
    for (TQERNTransactionItem* item : *items_) {
      try {
        if (item != nullptr) item->applyLocal(owner);
      } catch (const std::exception& e) {
        reportAndGoOn(e);
      }
      progressStep();
    }
    // A pass of its own, so that the server's values land on top of the local changes of all
    // items, including those that come later in the list.
    for (TQERNTransactionItem* item : *items_) {
      try {
        if (item != nullptr) item->applyServerValues(owner);
      } catch (const std::exception& e) {
        reportAndGoOn(e);
      }
    }
  }
  // Runs for offline lists as well, which skip the local work above.
  for (TQERNTransactionItem* item : *items_) {
    try {
      if (item != nullptr) item->onAccepted(owner);
    } catch (const std::exception& e) {
      reportAndGoOn(e);
    }
  }
}

void TQERNCommunicationTransactionList::onRejected(TQERNDatabaseOwner* owner) {
  if (owner == nullptr) return;
  if (online) {
    // The items are undone while the current transaction is still open; the rollback follows.
    for (TQERNTransactionItem* item : *items_) {
      try {
        if (item != nullptr) item->revertLocal(owner);
      } catch (const std::exception& e) {
        reportAndGoOn(e);
      }
    }
    TQERNTransactionManager& manager = owner->dataLayerState().transactionManager;
    if (manager.current() != nullptr) manager.current()->rollback(false);
    if (progress != nullptr) progress->reset();
  } else if (progress != nullptr) {
    progress->setErrorText(errorText);
  }
  for (TQERNTransactionItem* item : *items_) {
    try {
      if (item != nullptr) item->onRejected(owner);
    } catch (const std::exception& e) {
      reportAndGoOn(e);
    }
  }
}

// ---- Transaction files ----------------------------------------------------------------------------------

namespace {

// A record is class name, data, number of sub-items, then their records in the same form. A list
// with items A and B, where A has one sub-item, is stored in the order list, A, sub-item, B with
// the counts 2, 1, 0, 0.
void writeItemRecord(TQERNConnector& connector, TQERNCommunicationItem& item, int depth) {
  connector.writeString(item.itemClassName());
  writeLongString(connector, item.storeToString());
  std::vector<TQERNCommunicationItem*> subItems;
  // Cleared also when getSubItems returns false, so that the written count agrees with the records
  // that follow.
  if (depth >= kMaxFileDepth || !item.getSubItems(subItems)) subItems.clear();
  connector.writeIntAsString(static_cast<std::int64_t>(subItems.size()));
  for (TQERNCommunicationItem* sub : subItems) writeItemRecord(connector, *sub, depth + 1);
}

// The counterpart of writeItemRecord, which must read the same fields in the same order. The path
// in where serves only the error texts.
std::unique_ptr<TQERNCommunicationItem> readItemRecord(TQERNConnector& connector, TQERNDatabaseOwner* owner,
                                                       std::int32_t listStorageId, int depth,
                                                       const std::string& where) {
  const std::string className = connector.readString();
  const std::string data = connector.readLongString();
  auto itemClass = findComItemClass(className);
  if (!itemClass) throw QERNException(SQERNDamagedTransactionFile + where + ": unknown item " + className);
  std::unique_ptr<TQERNCommunicationItem> item(itemClass->createFromStorage(owner, data, listStorageId, -1));
  const std::int64_t subCount = connector.readIntAsString();
  // Checked before the loop, so a damaged count can neither start an endless read nor drive the
  // recursion below depth 2.
  if (subCount < 0 || subCount > kMaxFileItems || (depth >= kMaxFileDepth && subCount != 0)) {
    throw QERNException(SQERNDamagedTransactionFile + where);
  }
  for (std::int64_t i = 0; i < subCount; ++i) {
    item->addSubItem(readItemRecord(connector, owner, listStorageId, depth + 1, where).release());
  }
  return item;
}

// A name that sorts after the names written before it: the time in nanoseconds, then the local id.
fs::path newTransactionFileName(const fs::path& folder, std::int32_t localId) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  auto stamp = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  std::error_code ec;
  // A taken name moves the stamp on by one until a free one is found, which keeps the order.
  for (;; ++stamp) {
    char name[64];
    // Twenty digits with leading zeros hold every 64-bit value, so sorting by text equals sorting
    // by number; without the padding 10 would come before 9. Local id 7 ends the name with "-7"
    // and the extension.
    std::snprintf(name, sizeof name, "%020llu-%d%s", static_cast<unsigned long long>(stamp), localId,
                  kQERNTransactionFileExt);
    fs::path path = folder / name;
    if (!fs::exists(path, ec)) return path;
  }
}

}  // namespace

void saveTransactionFile(TQERNCommunicationTransactionList& list) {
  TQERNDatabaseOwner* owner = list.owner;
  const fs::path folder =
      getTransactionFolder(owner != nullptr ? owner->pool() : nullptr, TQERNTransactionFolder::query);
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Chosen before the record is built, because writeToStorage puts the name into the data. A list
  // that already has a name is written to the same file again.
  if (list.fileName.empty()) list.fileName = newTransactionFileName(folder, list.localTransactionId).string();

  // The whole content is put together in memory first, in the owner's text encoding, which the
  // loader sets as well.
  TQERNStringConnector connector;
  connector.setTextEncoding(textEncodingOf(owner));
  connector.writeString(kFileMark);
  connector.writeIntAsString(kFileVersion);
  writeItemRecord(connector, list, 0);
  connector.writeString(kFileMark);
  if (!saveStringToFile(connector.getDataString(), list.fileName, false)) {
    throw QERNException("QERN: Can't write transaction file " + list.fileName);
  }
}

std::unique_ptr<TQERNCommunicationTransactionList> loadTransactionFile(TQERNDatabaseOwner* owner,
                                                                       const fs::path& file) {
  std::string data;
  {
    std::unique_ptr<TFileStream> stream;
    try {
      stream = std::make_unique<TFileStream>(file.string(), fmOpenRead);
    } catch (const EStreamError&) {
      throw QERNException(SQERNDamagedTransactionFile + file.string());
    }
    loadStringFromStream(stream.get(), data);
  }
  const std::string where = file.string();
  std::unique_ptr<TQERNCommunicationItem> item;
  try {
    TQERNStringConnector connector(data);
    connector.setTextEncoding(textEncodingOf(owner));
    if (connector.readString() != kFileMark || connector.readIntAsString() != kFileVersion) {
      throw QERNException(SQERNDamagedTransactionFile + where);
    }
    item = readItemRecord(connector, owner, -1, 0, where);
    // The closing mark shows that nothing was cut off.
    if (connector.readString() != kFileMark || connector.hasIncomingData()) {
      throw QERNException(SQERNDamagedTransactionFile + where);
    }
  } catch (const QERNException&) {
    // Passed on unchanged to keep its own text; other exceptions, such as those from reading
    // malformed data, are turned into the damaged file error below.
    throw;
  } catch (const std::exception&) {
    throw QERNException(SQERNDamagedTransactionFile + where);
  }
  // The outermost record must be a transaction list. Ownership is released only after this check,
  // so an item of another class is still freed by its pointer.
  auto* list = dynamic_cast<TQERNCommunicationTransactionList*>(item.get());
  if (list == nullptr) throw QERNException(SQERNDamagedTransactionFile + where);
  item.release();
  // The path just read replaces the stored name, so a renamed file is still the one the destructor
  // removes.
  list->fileName = where;
  return std::unique_ptr<TQERNCommunicationTransactionList>(list);
}

std::vector<fs::path> listTransactionFiles(const TQERNConnectorPool* pool) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code a missing folder gives an empty result instead of an exception.
  for (const auto& entry : fs::directory_iterator(getTransactionFolder(pool, TQERNTransactionFolder::query), ec)) {
    const fs::path& path = entry.path();
    const std::string name = path.filename().string();
    // Temporary files of an interrupted write begin with a dot and are never read.
    if (name.empty() || name[0] == '.' || path.extension() != kQERNTransactionFileExt) continue;
    if (entry.is_regular_file(ec)) files.push_back(path);
  }
  // All paths share one folder, so the zero-padded time at the start of the name decides the
  // order.
  std::sort(files.begin(), files.end());
  return files;
}

// readItemRecord looks classes up by name and rejects a file with an unregistered one, so a new
// kind of stored item has to be added here.
void QERNRegisterTransactionItemClasses() {
  registerComItemClass(comItemClassOf<TQERNCommunicationTransactionList>());
  registerComItemClass(comItemClassOf<TQERNTransactionLock>());
  registerComItemClass(comItemClassOf<TQERNTransactionUnLock>());
  registerComItemClass(comItemClassOf<TQERNTransactionUpdate>());
}

}  // namespace vd
