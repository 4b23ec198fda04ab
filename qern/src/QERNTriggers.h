// A callback for changes of one table of the client's database: the trigger joins the database's trigger
// list and the database calls OnChange for the table's changes. Trigger and database watch each other, so
// that whichever goes first, the other forgets it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "qern/src/QERNObjects.h"

namespace vd {

class TQERNDatabaseOwner;
class TQERNUpdate;

class TQERNTrigger : public TQERNObject {
 public:
  using TChangeEvent = std::function<void(TQERNTrigger& trigger, const TQERNUpdate& change)>;

  // Joins the database's trigger list (addTrigger); a nil database leaves it unattached.
  TQERNTrigger(TQERNDatabaseOwner* database, std::string tableName, std::uint8_t flag, TChangeEvent onChange);
  // Leaves the list (removeTrigger) while the database is there, and unlinks.
  ~TQERNTrigger() override;

  // The database's end: the trigger forgets it.
  void objectDestroyed(TQERNObject* other) override;

  TQERNDatabaseOwner* database() const { return database_; }

  TChangeEvent OnChange;
  std::string tableName;
  std::uint8_t flag;

 private:
  friend void addTrigger(TQERNDatabaseOwner& database, TQERNTrigger* trigger);
  friend bool removeTrigger(TQERNDatabaseOwner& database, TQERNTrigger* trigger);

  TQERNDatabaseOwner* database_ = nullptr;
  TQERNObject* databaseLink_ = nullptr;
};

// Adds the trigger to the database's list, links the two and sets the trigger's database.
void addTrigger(TQERNDatabaseOwner& database, TQERNTrigger* trigger);
// Takes the trigger out of the list and unlinks it; whether the database listed it.
bool removeTrigger(TQERNDatabaseOwner& database, TQERNTrigger* trigger);

}  // namespace vd
