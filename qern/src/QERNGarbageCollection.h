// Named, thread-safe registries of live data-layer objects: communication items and notifications register
// in "Notificator", lock notifications also in "Lock", for their whole life, so that code holding a
// reference checks that the object still exists before it uses it. Registering an object twice or
// removing one that is not registered is a fault and raises.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "lib/common/vdExceptions.h"
#include "qern/src/QERNObjects.h"

namespace vd {

// A check of an object that is not registered, in strict mode.
VD_DECLARE_EXCEPTION(GarbageException, Exception);

class TGarbageCollection {
 public:
  explicit TGarbageCollection(std::string name);
  TGarbageCollection(const TGarbageCollection&) = delete;
  TGarbageCollection& operator=(const TGarbageCollection&) = delete;
  // Frees the lists and the lock, never the registered objects.
  ~TGarbageCollection();

  const std::string& name() const { return name_; }

  // Raises Exception name + " already exists in garbage collector" for an object already registered. In
  // strict mode the object's class name is recorded, and kept after removal for later checks.
  void add(const TQERNObject* object);
  // Raises Exception name + "Isn't in garbage collector" for an object that is not registered.
  void remove(const TQERNObject* object);
  bool contains(const TQERNObject* object) const;
  // True when registered. Otherwise the text name + " Isn't in garbage collector" + a detail (" (" + class
  // name + ")" for a live framework object, "null" for none, "unknown" for an address no live object has)
  // is raised as GarbageException in strict mode, where the detail is prefixed with the class name recorded
  // for that address and " - " or with "newer regsitered - "; otherwise it is reported and the answer is
  // false.
  bool check(const TQERNObject* object) const;
  std::size_t count() const;

 private:
  std::string detailText(const TQERNObject* object) const;

  mutable std::mutex lock_;
  std::unordered_set<const TQERNObject*> objects_;
  std::string name_;
  // Strict mode only: the class name recorded for each address ever registered.
  std::unordered_map<const TQERNObject*, std::string> classNames_;
};

// The process-wide registries, made on first use.
TGarbageCollection& QERNNotificatorRegistry();  // "Notificator": communication items and notifications
TGarbageCollection& QERNLockRegistry();         // "Lock": lock notifications
// Guards the progress objects of transaction lists while a step is counted.
std::mutex& QERNTransactionProgressLock();

}  // namespace vd
