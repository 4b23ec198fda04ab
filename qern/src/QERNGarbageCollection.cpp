#include "qern/src/QERNGarbageCollection.h"

#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNDatabaseOwner.h"

namespace vd {

namespace {
constexpr const char* kAlreadyExists = " already exists in garbage collector";
constexpr const char* kIsNotIn = "Isn't in garbage collector";
}  // namespace

TGarbageCollection::TGarbageCollection(std::string name) : name_(std::move(name)) {}

TGarbageCollection::~TGarbageCollection() = default;

void TGarbageCollection::add(const TQERNObject* object) {
  std::lock_guard guard(lock_);
  if (!objects_.insert(object).second) throw Exception(name_ + kAlreadyExists);
  // The object is being built or is live here, so its class name can be read.
  if (QERNStrictMode() && object != nullptr) classNames_[object] = object->className();
}

void TGarbageCollection::remove(const TQERNObject* object) {
  std::lock_guard guard(lock_);
  if (objects_.erase(object) == 0) throw Exception(name_ + kIsNotIn);
}

bool TGarbageCollection::contains(const TQERNObject* object) const {
  std::lock_guard guard(lock_);
  return objects_.count(object) != 0;
}

std::size_t TGarbageCollection::count() const {
  std::lock_guard guard(lock_);
  return objects_.size();
}

std::string TGarbageCollection::detailText(const TQERNObject* object) const {
  if (object == nullptr) return "null";
  // An address that is not registered may point at freed memory: its class is read only while the
  // framework's registry of live objects vouches for it, under the lock that destructions take.
  std::lock_guard global(QERNGlobalLock());
  if (TQERNObject::isLive(object)) return " (" + object->className() + ")";
  return "unknown";
}

bool TGarbageCollection::check(const TQERNObject* object) const {
  std::string prefix;
  {
    std::lock_guard guard(lock_);
    if (objects_.count(object) != 0) return true;
    if (QERNStrictMode()) {
      auto recorded = classNames_.find(object);
      prefix = recorded != classNames_.end() && object != nullptr ? recorded->second + " - " : "newer regsitered - ";
    }
  }
  const std::string text = name_ + " " + kIsNotIn + prefix + detailText(object);
  if (QERNStrictMode()) throw GarbageException(text);
  QERNreportException(text, nullptr, true);
  return false;
}

// Never freed: items may still leave the registries while static objects are destroyed at exit.
TGarbageCollection& QERNNotificatorRegistry() {
  static auto* registry = new TGarbageCollection("Notificator");
  return *registry;
}

TGarbageCollection& QERNLockRegistry() {
  static auto* registry = new TGarbageCollection("Lock");
  return *registry;
}

std::mutex& QERNTransactionProgressLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace vd
