// What the framework's data layer asks of the client's database object, the owner of communication items:
// the database queues, sends and stores the items and applies their results to its local cache, and lives
// outside the framework. A client (or a test) implements TQERNDatabaseOwner and hands it to the items.
// Here too: the data layer's strict mode, which turns its consistency reports into exceptions.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace vd {

class TQERNCommunicationItem;
class TQERNConnectorPool;

// Off unless set. On: inconsistencies of the data layer (an item turned back to offline, an item destroyed
// while it is being sent, ...) raise QERNException instead of passing silently.
bool QERNStrictMode() noexcept;
void setQERNStrictMode(bool on) noexcept;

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
};

}  // namespace vd
