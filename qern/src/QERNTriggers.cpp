/*
 * Keeps a trigger and a database's trigger list in step through two ties: the list entry and a
 * notification link on the database's data-layer state. Adding and removing change both under the
 * global lock, then the state's lock; keep that order. Either side's destruction clears the ties,
 * so no stale pointer is used later.
 */
#include "qern/src/QERNTriggers.h"

#include <algorithm>

#include "qern/src/QERNDataLayer.h"
#include "qern/src/QERNDatabaseOwner.h"
#include "qern/src/QERNExceptionReports.h"

namespace vd {

TQERNTrigger::TQERNTrigger(TQERNDatabaseOwner* database, std::string tableName, std::uint8_t flag,
                           TChangeEvent onChange)
    : OnChange(std::move(onChange)), tableName(std::move(tableName)), flag(flag) {
  if (database != nullptr) addTrigger(*database, this);
}

TQERNTrigger::~TQERNTrigger() {
  // removeTrigger() takes this lock again on the same thread, so it has to be a recursive one.
  std::lock_guard global(QERNGlobalLock());
  if (database_ != nullptr) {
    try {
      removeTrigger(*database_, this);
    } catch (const std::exception& e) {
      QERNreportException(e, nullptr, false);
    }
  }
  beforeDestruction();
}

void TQERNTrigger::objectDestroyed(TQERNObject* other) {
  // The link object is watched, not the database itself. Clearing database_ too makes the
  // destructor skip removeTrigger().
  if (other == databaseLink_) {
    databaseLink_ = nullptr;
    database_ = nullptr;
  }
  TQERNObject::objectDestroyed(other);
}

void addTrigger(TQERNDatabaseOwner& database, TQERNTrigger* trigger) {
  TQERNDataLayerState& state = database.dataLayerState();
  std::lock_guard global(QERNGlobalLock());
  std::lock_guard guard(state.lock);
  if (!state.link->onLinkedDestroyed) {
    // A trigger freed while listed leaves the list as soon as it tells the link, before its destructor runs.
    state.link->onLinkedDestroyed = [&state](TQERNObject* dying) {
      std::lock_guard listGuard(state.lock);
      // Compares addresses only, because the dying object may already be partly destroyed.
      std::erase_if(state.triggers, [dying](const TQERNTrigger* listed) { return listed == dying; });
    };
  }
  if (std::find(state.triggers.begin(), state.triggers.end(), trigger) == state.triggers.end()) {
    state.triggers.push_back(trigger);
  }
  if (trigger->databaseLink_ != state.link.get()) {
    state.link->addNotification(trigger);
    trigger->databaseLink_ = state.link.get();
  }
  trigger->database_ = &database;
}

bool removeTrigger(TQERNDatabaseOwner& database, TQERNTrigger* trigger) {
  TQERNDataLayerState& state = database.dataLayerState();
  std::lock_guard global(QERNGlobalLock());
  std::lock_guard guard(state.lock);
  const bool listed = std::erase(state.triggers, trigger) != 0;
  // Checked apart from the list, so a call with a different database leaves the trigger's present
  // attachment alone.
  if (trigger->databaseLink_ == state.link.get()) {
    state.link->removeNotification(trigger);
    trigger->databaseLink_ = nullptr;
    trigger->database_ = nullptr;
  }
  return listed;
}

}  // namespace vd
